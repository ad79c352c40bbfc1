# cmake --install: the three libraries, the headers, a CMake package config
# and a pkg-config file.
include(CMakePackageConfigHelpers)

set_target_properties(oStrel_NAS oStrel_ms PROPERTIES
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/platform/include/oStrel_platform.h)

install(TARGETS oStrel_ImR oStrel_NAS oStrel_ms
  EXPORT oStrel_ImRTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT oStrel_ImRTargets
  NAMESPACE oStrel::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/oStrel_ImRConfig.cmake.in
  ${PROJECT_BINARY_DIR}/oStrel_ImRConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/oStrel_ImRConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/oStrel_ImRConfig.cmake ${PROJECT_BINARY_DIR}/oStrel_ImRConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR)

configure_file(${CMAKE_CURRENT_LIST_DIR}/oStrel_ImR.pc.in ${PROJECT_BINARY_DIR}/oStrel_ImR.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/oStrel_ImR.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

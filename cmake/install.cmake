# cmake --install, by component:
#   lib       the three shared libraries
#   dev       headers, the CMake package and the pkg-config file
#   programs  imr, imrd, the init script, the systemd unit, man pages and
#             bash completion
#   toolroot  the tool root: the kit in IMR_KIT_DIR, its links in
#             IMR_TOOL_DIR (by default /usr/local/sbin) and /bin and the
#             placeholder pictures (cmake/places.cmake).  It is left out of
#             a plain install (at the appliance's places it would put the
#             kit's restricted ImageMagick wrappers before root's):
#             `--component toolroot`.
#   web       the photo pages (web/CMakeLists.txt), left out likewise.
# The Debian packages are built from debian/ (scripts/build-debs.sh), with
# Debian's places.
# `cmake --build BUILD --target uninstall` (with the same DESTDIR) removes
# what the installs from BUILD put in place, as their manifests list it.
include(CMakePackageConfigHelpers)

set_target_properties(oStrel_NAS oStrel_ms PROPERTIES
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/platform/include/oStrel_platform.h)

# Installed, the libraries and programs find ours from where they lie,
# whatever the prefix: the image library its platform libraries beside it,
# the programs the libraries in the library directory.
set_target_properties(oStrel_ImR oStrel_NAS oStrel_ms PROPERTIES INSTALL_RPATH "$ORIGIN")
foreach(program_dir IN ITEMS BINDIR:imr_cli SBINDIR:imrd)
  string(REPLACE ":" ";" pair ${program_dir})
  list(GET pair 0 dir)
  list(GET pair 1 target)
  file(RELATIVE_PATH to_libdir "/prefix/${CMAKE_INSTALL_${dir}}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
endforeach()

install(TARGETS oStrel_ImR oStrel_NAS oStrel_ms
  EXPORT oStrel_ImRTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT oStrel_ImRTargets
  NAMESPACE oStrel::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/oStrel_ImRConfig.cmake.in
  ${PROJECT_BINARY_DIR}/oStrel_ImRConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/oStrel_ImRConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/oStrel_ImRConfig.cmake ${PROJECT_BINARY_DIR}/oStrel_ImRConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/oStrel_ImR
  COMPONENT dev)

# The .pc file finds the prefix from where it lies, so it holds for any
# prefix given at install time.
file(RELATIVE_PATH IMR_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" IMR_PC_TO_PREFIX "${IMR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/oStrel_ImR.pc.in ${PROJECT_BINARY_DIR}/oStrel_ImR.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/oStrel_ImR.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what the last install put in place")


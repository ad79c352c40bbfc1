# The Debian package, made by CPack from all four components:
#   cmake --build BUILD --target package     (or: cd BUILD && cpack -G DEB)
# gives BUILD/liboStrel-imr_VERSION_ARCH.deb for `apt install ./...deb`.
# It installs under /usr, the tool root at its fixed paths, the init script
# and the systemd unit, and enables and starts the service where systemd
# runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME liboStrel-imr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image library of the photo service, its daemon and tools")
set(CPACK_PACKAGE_DESCRIPTION "Thumbnails, folder pages and edits for a storage appliance's photo service:
 liboStrel_ImR with its platform layer, the imr command, the image-resize
 daemon imrd with its init script and systemd unit, and the tool root of
 ImageMagick, libjpeg and giflib programs it runs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_COMPONENTS_ALL lib dev programs toolroot)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Debian's package names are lower case (libostrel-imr); the file keeps the
# project's spelling
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE IMR_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT IMR_DEB_ARCH)
  set(IMR_DEB_ARCH amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_NAME libostrel-imr)
set(CPACK_DEBIAN_FILE_NAME liboStrel-imr_${PROJECT_VERSION}_${IMR_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Photo service developers <photos@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# with the libraries found by dpkg-shlibdeps (libgif7, libc6, libstdc++6 ...)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "imagemagick, libjpeg-turbo-progs, jhead, dcraw, colord-data")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/deb/postinst
  ${CMAKE_CURRENT_LIST_DIR}/deb/prerm
  ${CMAKE_CURRENT_LIST_DIR}/deb/postrm
  ${CMAKE_CURRENT_LIST_DIR}/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# read by cpack: the install it runs is a package's
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_config.cmake)
include(CPack)

# cmake -DBUILD=DIR -P uninstall.cmake: removes every file and link that
# the installs from DIR list in their manifests (install_manifest.txt, and
# install_manifest_COMPONENT.txt of an install by component), under
# $DESTDIR when it is set, as the install was.  A link is removed, never
# what it points to.
file(GLOB manifests "${BUILD}/install_manifest*.txt")
if(NOT manifests)
  message(FATAL_ERROR "no install manifest in ${BUILD}: nothing was installed from this build")
endif()
set(removed 0)
foreach(manifest IN LISTS manifests)
  file(STRINGS "${manifest}" installed)
  foreach(path IN LISTS installed)
    set(path "$ENV{DESTDIR}${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      file(REMOVE "${path}")
      math(EXPR removed "${removed} + 1")
    endif()
  endforeach()
endforeach()
message(STATUS "removed ${removed} installed files")

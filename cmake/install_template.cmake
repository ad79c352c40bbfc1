# imr_install_template(TEMPLATE DESTINATION NAME [PROGRAM])
# Installs TEMPLATE as DESTINATION/NAME with @IMRD_PATH@ replaced by where
# imrd lies under the prefix given at install time (cmake --install
# --prefix, or the package build's), not the one of the configure step.  A relative
# DESTINATION lies under that prefix too.  Component: programs.
function(imr_install_template template destination name)
  set(type FILE)
  if(ARGN STREQUAL "PROGRAM")
    set(type PROGRAM)
  endif()
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/installed)
  install(CODE "
    set(imr_sbin [==[${CMAKE_INSTALL_SBINDIR}]==])
    if(NOT IS_ABSOLUTE \"\${imr_sbin}\")
      set(imr_sbin \"\${CMAKE_INSTALL_PREFIX}/\${imr_sbin}\")
    endif()
    set(imr_dest [==[${destination}]==])
    if(NOT IS_ABSOLUTE \"\${imr_dest}\")
      set(imr_dest \"\${CMAKE_INSTALL_PREFIX}/\${imr_dest}\")
    endif()
    file(READ [==[${template}]==] imr_text)
    string(REPLACE \"@IMRD_PATH@\" \"\${imr_sbin}/imrd\" imr_text \"\${imr_text}\")
    file(WRITE [==[${stage}/${name}]==] \"\${imr_text}\")
    file(INSTALL DESTINATION \"\${imr_dest}\" TYPE ${type} FILES [==[${stage}/${name}]==])
  " COMPONENT programs)
endfunction()

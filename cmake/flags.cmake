# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wundef)
if(IMR_WERROR)
  add_compile_options(-Werror)
endif()
if(IMR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # tools built this way reserve more address space than a tool's memory
  # limit allows, so the limit is left off for them
  add_compile_definitions(IMR_SANITIZED=1)
endif()
if(IMR_TSAN)
  if(IMR_SANITIZE)
    message(FATAL_ERROR "IMR_TSAN and IMR_SANITIZE cannot be combined: build them apart")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # as with the other sanitizers: the tools' memory limit is left off
  add_compile_definitions(IMR_SANITIZED=1)
endif()

# The library's own code: nothing C++ crosses the C interface, so it is
# built without exceptions (an allocation failure ends the process).
function(imr_internal_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

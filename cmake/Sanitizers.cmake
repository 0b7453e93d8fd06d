# Sanitizer and fuzzing builds with clang (scripts/test-sanitizers.sh configures them):
#   -DVORN_SANITIZE=address,undefined   or   -DVORN_SANITIZE=thread
#   -DVORN_BUILD_FUZZ=ON                libFuzzer targets in fuzz/, with coverage over the libraries
set(VORN_SANITIZE "" CACHE STRING "Sanitizers every target is built with (clang -fsanitize= list)")
option(VORN_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VORN_SANITIZE)
  # Any report ends the process with a failure instead of scrolling past.
  add_compile_options(-fsanitize=${VORN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VORN_SANITIZE})
endif()

if(VORN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORN_BUILD_FUZZ needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake): the engine, vorn-cli and their
# unit tests; with a Qt for MinGW (-DVORN_QT_MINGW_PREFIX=..., scripts/build-qt-mingw.sh) also the
# desktop client vorn.exe. No stand-in service, benchmarks or Linux packaging.
set(VORN_QT_MINGW_PREFIX "" CACHE PATH "A static Qt built for MinGW (scripts/build-qt-mingw.sh)")
if(VORN_QT_MINGW_PREFIX)
  set(VORN_BUILD_CLIENT ON CACHE BOOL "" FORCE)
  # Qt WebEngine is not built with MinGW: the portal hosts the system's browser control.
  set(VORN_PAGE_HOST browser-control CACHE STRING "" FORCE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VORN_QT_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${VORN_QT_MINGW_PREFIX})
  # moc, rcc, uic and lrelease are the host's own, of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "" FORCE)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "" FORCE)
else()
  set(VORN_BUILD_CLIENT OFF CACHE BOOL "" FORCE)
endif()
set(VORN_BUILD_BENCH OFF CACHE BOOL "" FORCE)
# -O2 as the Linux build: GCC 12's -O3 warns falsely (-Wrestrict) on string concatenation.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# nlohmann_json is one header: the host's, seen through a folder that holds it alone, since
# /usr/include as a whole would hide MinGW's C library behind glibc's.
set(vorn_json_root ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${vorn_json_root})
if(NOT EXISTS ${vorn_json_root}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${vorn_json_root}/nlohmann SYMBOLIC)
endif()
file(WRITE ${vorn_json_root}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${vorn_json_root})\n"
  "endif()\n")
file(WRITE ${vorn_json_root}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3.11)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${vorn_json_root} CACHE PATH "" FORCE)

if(VORN_BUILD_TESTING)
  # GoogleTest from Debian's sources (package googletest), built with the project's compiler
  # and without the project's warnings; it names its targets GTest::gtest and GTest::gtest_main.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  get_directory_property(vorn_compile_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${vorn_compile_options}")
  # Test lists are read when ctest runs (under the emulator), not at build time.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

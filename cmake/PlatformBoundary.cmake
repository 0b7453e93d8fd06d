# Fails when a source of the portable floors includes a header of the operating system: every
# call to the system belongs in platform/, so that those folders read the same on Linux and
# Windows. Tests may use the system to set up their fixtures.
#   cmake -DROOT=<source folder> -P PlatformBoundary.cmake
set(folders engine templates settings collation cli)
set(system_header
    "#[ \t]*include[ \t]*<(unistd|fcntl|dirent|poll|sched|fnmatch|glob|pthread|signal|termios|dlfcn|pwd|grp|spawn|windows|winbase|winnt|winioctl|io|direct|process|shlobj|shellapi|bcrypt|ntstatus|winternl|wincrypt|conio)\\.h>|#[ \t]*include[ \t]*<(sys|linux|arpa|netinet|asm)/|#[ \t]*include[ \t]*<csignal>")
set(found "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "_test\\.cpp$")
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "${system_header}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${ROOT}" "${source}")
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "system headers outside platform/ (move the call into platform/):${found}")
endif()

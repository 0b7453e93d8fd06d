# Makes vorn-cli-<version>-windows-x64.zip and, where wixl is found, the .msi beside it:
#   cmake -DEXE=... -DVERSION=... -DSOURCE=<this folder> -DOUT=<folder> [-DSTRIP=...] [-DWIXL=...] -P package.cmake
set(stage ${OUT}/vorn-cli-${VERSION}-windows-x64)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY ${EXE} DESTINATION ${stage})
# The build keeps its debugging information; the package does not need its 20 MB.
if(STRIP)
  get_filename_component(exe_name ${EXE} NAME)
  execute_process(COMMAND ${STRIP} --strip-debug ${stage}/${exe_name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed")
  endif()
endif()
# Notepad and every Windows editor read CRLF text.
foreach(text README.txt vorn.sample.ini)
  file(READ ${SOURCE}/${text} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${stage}/${text} "${content}")
endforeach()

set(zip ${OUT}/vorn-cli-${VERSION}-windows-x64.zip)
file(REMOVE ${zip})
execute_process(COMMAND zip -q -X -r ${zip} vorn-cli-${VERSION}-windows-x64 WORKING_DIRECTORY ${OUT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip failed")
endif()

if(WIXL)
  set(PROJECT_VERSION ${VERSION})
  # wixl takes sources relative to the .wxs only.
  set(VORN_CLI_EXE vorn-cli-${VERSION}-windows-x64/vorn-cli.exe)
  set(VORN_PACKAGE_DIR vorn-cli-${VERSION}-windows-x64)
  configure_file(${SOURCE}/vorn-cli.wxs.in ${OUT}/vorn-cli.wxs @ONLY)
  set(msi ${OUT}/vorn-cli-${VERSION}-windows-x64.msi)
  execute_process(COMMAND ${WIXL} -a x64 -o ${msi} ${OUT}/vorn-cli.wxs RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "wixl failed")
  endif()
  # wixl knows no <Environment>: the PATH entry goes into the tables as WiX would write it
  # (append on install, remove on uninstall, machine-wide), with the two actions that apply it.
  get_filename_component(tools ${WIXL} DIRECTORY)
  file(WRITE ${OUT}/Environment.idt
    "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
    "PathEntry\t=-*PATH\t[~];[INSTALLDIR]\tVornCli\n")
  execute_process(COMMAND ${tools}/msiinfo export ${msi} InstallExecuteSequence
                  OUTPUT_FILE ${OUT}/InstallExecuteSequence.idt RESULT_VARIABLE failed)
  file(APPEND ${OUT}/InstallExecuteSequence.idt
    "RemoveEnvironmentStrings\t\t3300\nWriteEnvironmentStrings\t\t5200\n")
  if(NOT failed)
    execute_process(COMMAND ${tools}/msibuild ${msi} -i ${OUT}/Environment.idt -i ${OUT}/InstallExecuteSequence.idt
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "adding the PATH entry to the MSI failed (msiinfo, msibuild)")
  endif()
endif()

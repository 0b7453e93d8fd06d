# Makes vorn-<version>-windows-x64.zip (the desktop client, Qt's Chinese texts beside it) and,
# where wixl is found, the .msi with its Start-menu entry:
#   cmake -DEXE=... -DVERSION=... -DSOURCE=<this folder> -DOUT=<folder> -DQM=<folder of Qt's .qm>
#         [-DSTRIP=...] [-DWIXL=...] -P client-package.cmake
set(name vorn-${VERSION}-windows-x64)
set(stage ${OUT}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/translations)
file(COPY ${EXE} DESTINATION ${stage})
# The static Qt's symbols would double the executable; users need none of them.
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-all ${stage}/vorn.exe RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed")
  endif()
endif()
# qt_zh_CN.qm loads only with the module files it names (qtbase, qtmultimedia) beside it.
foreach(qm qt_zh_CN.qm qtbase_zh_CN.qm qtmultimedia_zh_CN.qm)
  if(NOT EXISTS ${QM}/${qm})
    message(FATAL_ERROR "${QM}/${qm} missing (package qt6-translations-l10n)")
  endif()
  file(COPY ${QM}/${qm} DESTINATION ${stage}/translations)
endforeach()
# Notepad and every Windows editor read CRLF text.
foreach(text client-README.txt vorn.sample.ini)
  file(READ ${SOURCE}/${text} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  string(REPLACE "client-README.txt" "README.txt" target ${text})
  file(WRITE ${stage}/${target} "${content}")
endforeach()

set(zip ${OUT}/${name}.zip)
file(REMOVE ${zip})
execute_process(COMMAND zip -q -X -r ${zip} ${name} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip failed")
endif()

if(WIXL)
  set(PROJECT_VERSION ${VERSION})
  set(VORN_PACKAGE_DIR ${name})
  configure_file(${SOURCE}/vorn.wxs.in ${OUT}/vorn.wxs @ONLY)
  execute_process(COMMAND ${WIXL} -a x64 -o ${OUT}/${name}.msi ${OUT}/vorn.wxs RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "wixl failed")
  endif()
endif()

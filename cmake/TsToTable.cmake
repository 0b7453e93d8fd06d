# Turns the messages of some contexts of a Qt translation (.ts) into a C++ table, for programs that
# speak the client's words without linking Qt. Run in script mode:
#   cmake -DTS=vorn_en.ts -DCONTEXTS=A,B -DOUT=table.cpp -P TsToTable.cmake
# Each finished, singular message without a disambiguating comment becomes one
# {context, source, translation} row of `vorn::TranslationEntry kTranslationEntries[]`.
# Named XML entities are decoded; any other entity stops the build, as would a malformed message.

foreach(var TS CONTEXTS OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TsToTable: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" wanted_contexts "${CONTEXTS}")

file(READ "${TS}" text)
# CMake lists split at ';' and keep '[' ... ']' together: take those characters out of the way
# before the text becomes a list of lines.
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "[" "@OPEN@" text "${text}")
string(REPLACE "]" "@CLOSE@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

function(decode_xml input output)
  set(value "${input}")
  string(REPLACE "@SEMICOLON@" ";" value "${value}")
  string(REPLACE "@OPEN@" "[" value "${value}")
  string(REPLACE "@CLOSE@" "]" value "${value}")
  string(REPLACE "&lt;" "<" value "${value}")
  string(REPLACE "&gt;" ">" value "${value}")
  string(REPLACE "&quot;" "\"" value "${value}")
  string(REPLACE "&apos;" "'" value "${value}")
  if(value MATCHES "&([^a]|a[^m]|am[^p]|amp[^;])")
    message(FATAL_ERROR "TsToTable: an XML entity this script does not decode in ${TS}: ${input}")
  endif()
  string(REPLACE "&amp;" "&" value "${value}")
  if(value MATCHES "\\)vorn_ts\"")
    message(FATAL_ERROR "TsToTable: a text holds the raw string's delimiter: ${value}")
  endif()
  set(${output} "${value}" PARENT_SCOPE)
endfunction()

set(rows "")
set(count 0)
set(context "")
set(field "")      # the element being read across lines: source, translation or empty
foreach(line IN LISTS lines)
  if(line MATCHES "<name>(.*)</name>")
    set(context "${CMAKE_MATCH_1}")
  elseif(line MATCHES "<message( numerus=\"yes\")?>")
    set(numerus "${CMAKE_MATCH_1}")
    set(source "")
    set(translation "")
    set(comment FALSE)
    set(finished TRUE)
  elseif(line MATCHES "<comment>")
    set(comment TRUE)
  elseif(line MATCHES "</message>")
    list(FIND wanted_contexts "${context}" wanted)
    if(wanted GREATER -1 AND NOT numerus AND NOT comment AND finished AND NOT translation STREQUAL "")
      decode_xml("${source}" source_text)
      decode_xml("${translation}" translation_text)
      string(APPEND rows "    {\"${context}\", R\"vorn_ts(${source_text})vorn_ts\", R\"vorn_ts(${translation_text})vorn_ts\"},\n")
      math(EXPR count "${count} + 1")
    endif()
  endif()
  # A source or translation may run over several lines.
  foreach(element source translation)
    if(field STREQUAL "" AND line MATCHES "<${element}( type=\"[a-z]+\")?>(.*)")
      if(CMAKE_MATCH_1)
        set(finished FALSE)  # unfinished, vanished or obsolete: not used, as lrelease does
      endif()
      set(field ${element})
      set(line "${CMAKE_MATCH_2}")
      set(${element} "")
    endif()
  endforeach()
  if(NOT field STREQUAL "")
    if(line MATCHES "(.*)</${field}>")
      string(APPEND ${field} "${CMAKE_MATCH_1}")
      set(field "")
    else()
      string(APPEND ${field} "${line}\n")
    endif()
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "TsToTable: no message of ${CONTEXTS} in ${TS}")
endif()
file(WRITE "${OUT}" "// Generated from ${TS} by cmake/TsToTable.cmake; do not edit.
#include \"cli/translation_table.h\"

namespace vorn {

const TranslationEntry kTranslationEntries[] = {
${rows}};
const size_t kTranslationEntryCount = ${count};

}  // namespace vorn
")

# Writes the library's resource script: the version block and the string table, the latter made
# from the same QTB_STRING(id, u"text") lines that the built-in table of the Linux build compiles,
# so the two tables cannot drift apart. Run at build time:
#   cmake -DSTRINGS=strings.inc -DTEMPLATE=qtb.rc.in -DOUTPUT=qtb.rc -DVERSION=<project version> -P stringtable-rc.cmake
foreach(required STRINGS TEMPLATE OUTPUT VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "stringtable-rc: ${required} is not set")
  endif()
endforeach()

# Characters that CMake lists would act on stand in as control characters until written out.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(ASCII 4 backslash)
string(ASCII 5 quote)

file(READ "${STRINGS}" content)
string(REPLACE ";" "${semicolon}" content "${content}")
string(REPLACE "[" "${open_bracket}" content "${content}")
string(REPLACE "]" "${close_bracket}" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(//.*)?$")
    continue()
  endif()
  if(NOT line MATCHES "^QTB_STRING\\(([0-9]+), u\"(.*)\"\\)[ \t]*$")
    message(FATAL_ERROR "stringtable-rc: ${STRINGS}: not an entry: ${line}")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  # The text is a C++ literal: only the escapes \\ and \" are understood here (any other would
  # need its own translation). In the resource script a quote is doubled and a backslash escaped.
  string(REPLACE "\\\\" "${backslash}" text "${text}")
  string(REPLACE "\\\"" "${quote}" text "${text}")
  if(text MATCHES "[\\\\\"]")
    message(FATAL_ERROR "stringtable-rc: ${STRINGS}: id ${id}: a text may escape only \\\\ and \\\"")
  endif()
  string(REPLACE "${backslash}" "\\\\" text "${text}")
  string(REPLACE "${quote}" "\"\"" text "${text}")
  string(APPEND entries "    ${id}, \"${text}\"\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "stringtable-rc: ${STRINGS} holds no entry")
endif()
string(REPLACE "${semicolon}" ";" entries "${entries}")
string(REPLACE "${open_bracket}" "[" entries "${entries}")
string(REPLACE "${close_bracket}" "]" entries "${entries}")

set(QTB_STRINGTABLE_ENTRIES "${entries}")
set(QTB_VERSION "${VERSION}")
string(REPLACE "." "," QTB_VERSION_COMMAS "${VERSION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY NEWLINE_STYLE UNIX)

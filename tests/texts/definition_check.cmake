# Faulty texts definition files are refused with a message that names the
# entry; valid variations are accepted. Each case edits one entry of the
# default file, runs the checker on it and looks at its result and message.
# Last, the project itself is configured with a wrong length and must stop.
#
#   cmake -DCORE_SOURCE_DIR=<project> -DWORK_DIR=<scratch dir> -DGENERATOR=<g>
#         -DMAKE_PROGRAM=<p> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -P definition_check.cmake
cmake_minimum_required(VERSION 3.25)

set(checker ${CORE_SOURCE_DIR}/texts/texts_def.cmake)
file(READ ${CORE_SOURCE_DIR}/texts/texts.def default_file)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures "")
set(case_number 0)

# _case(<label> <regex> <replacement> <expected>): replace the first match of
# <regex> in the default file; <expected> is "accepted" or a regex the error
# message must match.
function(_case label regex replacement expected)
  math(EXPR n "${case_number} + 1")
  set(case_number ${n} PARENT_SCOPE)
  string(REGEX MATCH "${regex}" found "${default_file}")
  if(found STREQUAL "")
    set(failures "${failures}\n  ${label}: the default file has no match for the edit" PARENT_SCOPE)
    return()
  endif()
  string(FIND "${default_file}" "${found}" at)
  string(LENGTH "${found}" found_length)
  string(SUBSTRING "${default_file}" 0 ${at} head)
  math(EXPR rest_at "${at} + ${found_length}")
  string(SUBSTRING "${default_file}" ${rest_at} -1 tail)
  set(file ${WORK_DIR}/case_${n}.def)
  file(WRITE ${file} "${head}${replacement}${tail}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCORE_TEXTS_FILE=${file} -P ${checker}
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(expected STREQUAL "accepted")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n  ${label}: refused: ${output}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(failures "${failures}\n  ${label}: accepted, expected an error matching '${expected}'" PARENT_SCOPE)
  elseif(NOT output MATCHES "${expected}")
    set(failures "${failures}\n  ${label}: message '${output}' does not match '${expected}'" PARENT_SCOPE)
  endif()
endfunction()

set(nl "\n")
# Lengths of texts and names
_case("text too short" "\nff13 = \"[^\n]*\"" "${nl}ff13 = \"x\""
      "case_[0-9]+.def:[0-9]+: ff13: the value is 1 bytes long; it must be 29 bytes")
_case("text too long" "\nff28 = \"[^\n]*\"" "${nl}ff28 = \"xy\"" "ff28: the value is 2 bytes long; it must be 1 bytes")
_case("continued text one piece too long" "\nff18 = " "${nl}ff18 = \"12345\" "
      "ff18: the value is 853 bytes long; it must be 848 bytes")
_case("blob A name too short" "\nblob_a_name = \"[^\n]*\"" "${nl}blob_a_name = \"a.dat\""
      "blob_a_name: the value is 5 bytes long; it must be 10 bytes")
_case("blob B name too long" "\nblob_b_name = \"[^\n]*\"" "${nl}blob_b_name = \"store_bbb.db\""
      "blob_b_name: the value is 12 bytes long; it must be 11 bytes")
_case("text given as a number" "\nff26 = \"[^\n]*\"" "${nl}ff26 = 26" "ff26: must be a quoted text of 2 bytes")
# Escapes count one byte each; raw bytes above 0x7f are taken as they are
_case("escapes" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\x4A\\n\"" accepted)
_case("escaped quote and backslash" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\\"\\\\\" # comment" accepted)
_case("tab and CR escapes" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\t\\r\"" accepted)
_case("list and bracket bytes" "\nff29 = \"[^\n]*\"" "${nl}ff29 = \";[$\"" accepted)
string(ASCII 195 169 raw_high)
_case("raw bytes above 0x7f" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"${raw_high}\"" accepted)
_case("zero byte" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\x00a\"" "ff26: a zero byte is not allowed")
_case("short hex escape" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\x4\"" "ff26: .x needs exactly two hex digits")
_case("unknown escape" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"\\q2\"" "ff26: unknown escape")
_case("missing closing quote" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"26" "ff26: the closing '\"' is missing")
_case("bytes after the value" "\nff26 = \"[^\n]*\"" "${nl}ff26 = \"26\" x" "ff26: unexpected bytes after the value")
# Entries
_case("missing text" "\nff55 = \"[^\n]*\"" "" "ff55: missing")
_case("unknown entry" "\nff54 = " "${nl}ff52 = \"x\"${nl}ff54 = " "ff52: not a known entry")
_case("text defined twice" "\nff12 = " "${nl}ff12 = \"Core fixed text ff12 twice.\"${nl}ff12 = "
      "ff12: defined twice")
_case("continuation without a value" "\nid = [^\n]*" "${nl}\"x\"${nl}id = 7"
      "a quoted line continues only a quoted value")
# The identification number
_case("id at its largest" "\nid = [^\n]*" "${nl}id = 2147483647" accepted)
_case("id 1 with a comment" "\nid = [^\n]*" "${nl}id = 1  # smallest" accepted)
_case("id zero" "\nid = [^\n]*" "${nl}id = 0" "id: must be a positive 32-bit number")
_case("id too large" "\nid = [^\n]*" "${nl}id = 2147483648" "id: must be a positive 32-bit number")
_case("id far too large" "\nid = [^\n]*" "${nl}id = 99999999999999999999" "id: must be a positive 32-bit number")
_case("id negative" "\nid = [^\n]*" "${nl}id = -5" "id: must be a positive 32-bit number")
_case("id quoted" "\nid = [^\n]*" "${nl}id = \"5\"" "id: must be a positive 32-bit number")
_case("id missing" "\nid = [^\n]*" "" "id: missing")
# The file as a whole
_case("unchanged" "\nid = " "${nl}id = " accepted)
string(REPLACE "\n" "\r\n" crlf_file "${default_file}")
set(default_file "${crlf_file}")
_case("CR LF line ends" "\r\nid = " "\r\nid = " accepted)

# An accepted file's values come out byte for byte, escapes resolved and raw
# bytes kept, each beside its export and whether it needs the enable flag.
string(ASCII 233 raw_e9)
file(READ ${CORE_SOURCE_DIR}/texts/texts.def values_file)
foreach(edit "ff26@\"\\x4A\\n\"" "ff27@\"\\t\\r\"" "ff29@\"\\\\\\\"${raw_e9}\"")
  string(REPLACE "@" ";" edit "${edit}")
  list(GET edit 0 name)
  list(GET edit 1 value)
  string(REGEX MATCH "\n${name} = \"[^\n]*\"" found "${values_file}")
  string(REPLACE "${found}" "\n${name} = ${value}" values_file "${values_file}")
endforeach()
file(WRITE ${WORK_DIR}/values.def "${values_file}")
execute_process(COMMAND ${CMAKE_COMMAND} -DCORE_TEXTS_FILE=${WORK_DIR}/values.def
                        -DCORE_TEXTS_HEADER=${WORK_DIR}/values.h -P ${checker}
                RESULT_VARIABLE result ERROR_VARIABLE output)
file(READ ${WORK_DIR}/values.h header)
foreach(row [[X(ff26, gated, "\x4a\x0a")]] [[X(ff27, gated, "\x09\x0d")]]
            [[X(ff29, gated, "\x5c\x22\xe9")]] [[X(ff41, open, "\x43]])
  string(FIND "${header}" "${row}" at)
  if(NOT result EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "\n  values: no ${row} in the table (${output})")
  endif()
endforeach()

# The project refuses the file at configure time, before anything is built.
set(bad ${WORK_DIR}/wrong_length.def)
string(REGEX REPLACE "\nff13 = \"[^\n]*\"" "\nff13 = \"Core text ff13\"" bad_file "${default_file}")
file(WRITE ${bad} "${bad_file}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CORE_SOURCE_DIR} -B ${WORK_DIR}/configure -G ${GENERATOR}
          -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCORE_BUILD_TESTS=OFF -DCORE_BUILD_TOOLS=OFF
          -DCORE_TEXTS_FILE=${bad}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(result EQUAL 0)
  string(APPEND failures "\n  project configure: accepted a 14-byte ff13")
elseif(NOT output MATCHES "ff13: the value is 14 bytes long; it must be 29 bytes")
  string(APPEND failures "\n  project configure: message does not name ff13: ${output}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "texts definition check failed:${failures}")
endif()
message(STATUS "texts definition check: ${case_number} cases and the project configure as expected")

# Reads and checks a texts definition file, and turns it into the table that
# texts/fixed_texts.cpp is compiled from. Used by the configure step
# (texts/CMakeLists.txt) and the tests. Run on its own it checks one file and
# prints nothing on success (and with CORE_TEXTS_HEADER writes the table):
#
#   cmake -DCORE_TEXTS_FILE=my_texts.def [-DCORE_TEXTS_HEADER=<file>] -P texts/texts_def.cmake
#
# The member table - each fixed text's export, whether it needs the enable
# flag, and its length - is the fixed-text block of include/core.h, a line each:
#   CORE_API void ff12(unsigned char *buf, int32_t *len); /* gated, 24 bytes */

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The two blob file names, entry and length in bytes; the key file's name,
# which is fixed and assembled from the character table like them.
set(CORE_TEXT_FILE_NAMES blob_a_name 10 blob_b_name 11)
set(CORE_KEY_FILE_NAME "content.key")

# core_text_members(<out>): <out>_NAMES in core.h's order, and for each name
# <out>_<name>_LENGTH and <out>_<name>_GATE (gated or open).
function(core_text_members out)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../include/core.h header)
  string(REPLACE ";" "" header "${header}")  # one list element per line
  string(REGEX MATCHALL "\nCORE_API void [a-z0-9]+\\(unsigned char \\*buf, int32_t \\*len\\) +/\\*[^\n]*"
         lines "${header}")
  set(names "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "void ([a-z0-9]+)\\(.*/\\* (gated, )?([1-9][0-9]*) bytes? \\*/$")
      message(FATAL_ERROR "include/core.h: a fixed text's line must end in /* [gated, ]N bytes */:${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    set(${out}_${CMAKE_MATCH_1}_LENGTH ${CMAKE_MATCH_3} PARENT_SCOPE)
    set(gate open)
    if(CMAKE_MATCH_2)
      set(gate gated)
    endif()
    set(${out}_${CMAKE_MATCH_1}_GATE ${gate} PARENT_SCOPE)
  endforeach()
  set(${out}_NAMES ${names} PARENT_SCOPE)
endfunction()

# _core_texts_fail(<message>): stop, naming the file and line being read.
function(_core_texts_fail message)
  message(FATAL_ERROR "${file}:${line}: ${message}")
endfunction()

# _core_texts_decode(<piece> <var>): appends the bytes of a checked quoted
# piece, escapes resolved, to <var> as hex.
function(_core_texts_decode piece var)
  set(hex "${${var}}")
  while(piece MATCHES "^([^\\\\]*)\\\\(x(..)|.)(.*)$")
    string(HEX "${CMAKE_MATCH_1}" plain)
    set(escape "${CMAKE_MATCH_2}")
    set(digits "${CMAKE_MATCH_3}")
    set(piece "${CMAKE_MATCH_4}")
    if(escape STREQUAL "n")
      set(byte 0a)
    elseif(escape STREQUAL "r")
      set(byte 0d)
    elseif(escape STREQUAL "t")
      set(byte 09)
    elseif(escape MATCHES "^x")
      string(TOLOWER "${digits}" byte)
    else()
      string(HEX "${escape}" byte)  # \\ or \"
    endif()
    if(byte STREQUAL "00")
      _core_texts_fail("${entry}: a zero byte is not allowed in a value")
    endif()
    string(APPEND hex "${plain}${byte}")
  endwhile()
  string(HEX "${piece}" plain)
  set(${var} "${hex}${plain}" PARENT_SCOPE)
endfunction()

# core_read_texts(<file> <prefix>)
#
# Reads the definition file and checks it against the member table. On success
# it sets, in the caller's scope:
#   <prefix>_ID              the identification number (decimal)
#   <prefix>_<name>          for every text and both file names: the value's
#                            bytes as lowercase hex, two digits per byte
# On any fault it stops with a message that names the file, line and entry.
#
# Format, one entry per line (blank lines and lines starting with '#' are
# skipped; a '#' after a value starts a comment):
#   id = 305419896
#   ff12 = "some text"
#   vo1 = "a value may continue"
#         " on the next lines, as in C"
# Inside quotes every byte stands for itself except '\' and '"', and a value
# cannot hold a line end. Escapes: \\ \" \n \r \t \xHH (two hex digits). A
# zero byte is refused: the library's texts never hold one.
function(core_read_texts file prefix)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${file}: texts definition file not found")
  endif()
  # A zero byte would end a CMake string, so it is looked for in the bytes.
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  string(FIND "${hex}" "00 " zero)
  if(zero GREATER_EQUAL 0)
    string(SUBSTRING "${hex}" 0 ${zero} before)
    string(REGEX MATCHALL "0a " line_ends "${before}")
    list(LENGTH line_ends line)
    math(EXPR line "${line} + 1")
    _core_texts_fail("a zero byte is not allowed in the file")
  endif()

  file(READ "${file}" rest)  # a CR LF pair comes in as LF
  string(APPEND rest "\n")
  set(ws "[ \t\r]*")
  set(piece "([^\"\\\\]|\\\\[nrt\"\\\\]|\\\\x[0-9a-fA-F][0-9a-fA-F])*")
  set(line 0)
  set(names "")
  set(kind "")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" at)
    string(SUBSTRING "${rest}" 0 ${at} text)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    math(EXPR line "${line} + 1")

    if(text MATCHES "^${ws}(#.*)?$")
      continue()  # an entry stays open: a quoted line below may continue it
    elseif(text MATCHES "^${ws}(\".*)$")
      if(NOT kind STREQUAL "text")
        _core_texts_fail("a quoted line continues only a quoted value")
      endif()
      set(pieces "${CMAKE_MATCH_1}")
    elseif(text MATCHES "^${ws}([0-9A-Za-z_]+)(.*)$")
      set(entry ${CMAKE_MATCH_1})
      set(after "${CMAKE_MATCH_2}")
      if(NOT after MATCHES "^${ws}=${ws}(.*)$")
        if(after MATCHES "^([ \t\r]|$)")
          _core_texts_fail("'${entry}' needs '=' and a value")
        endif()
        _core_texts_fail("'${entry}...': a name holds letters, digits and '_' only")
      endif()
      set(pieces "${CMAKE_MATCH_1}")
      if(entry IN_LIST names)
        _core_texts_fail("${entry}: defined twice")
      endif()
      list(APPEND names ${entry})
      set(line_${entry} ${line})
      set(value_${entry} "")
      if(pieces STREQUAL "")
        _core_texts_fail("${entry}: a value is missing after '='")
      elseif(pieces MATCHES "^\"")
        set(kind text)
      elseif(pieces MATCHES "^([-0-9][0-9]*)(.*)$")
        set(kind number)
        set(value_${entry} "${CMAKE_MATCH_1}")
        set(tail "${CMAKE_MATCH_2}")
        if(tail MATCHES "^[^ \t\r#]")
          _core_texts_fail("${entry}: a number holds decimal digits only")
        elseif(NOT tail MATCHES "^${ws}(#.*)?$")
          _core_texts_fail("${entry}: unexpected bytes after the value")
        endif()
        set(pieces "")
      else()
        _core_texts_fail("${entry}: a value is a quoted text or a number")
      endif()
      set(kind_${entry} ${kind})
    else()
      _core_texts_fail("an entry starts with a name (letters, digits, '_')")
    endif()

    # The quoted pieces of a text: each checked up to the first fault, its
    # bytes taken, then what follows it judged.
    while(pieces MATCHES "^\"(${piece})(.*)$")
      set(next "${CMAKE_MATCH_3}")
      _core_texts_decode("${CMAKE_MATCH_1}" value_${entry})
      if(next MATCHES "^\"${ws}(#.*)?$")
        break()
      elseif(next MATCHES "^\"${ws}(\".*)$")
        set(pieces "${CMAKE_MATCH_1}")
      elseif(next MATCHES "^\"")
        _core_texts_fail("${entry}: unexpected bytes after the value")
      elseif(next STREQUAL "")
        _core_texts_fail("${entry}: the closing '\"' is missing")
      elseif(next MATCHES "^\\\\x")
        _core_texts_fail("${entry}: \\x needs exactly two hex digits")
      else()
        _core_texts_fail("${entry}: unknown escape (use \\\\ \\\" \\n \\r \\t or \\xHH)")
      endif()
    endwhile()
  endwhile()

  # The entries against the member table.
  core_text_members(member)
  set(table "")
  foreach(name IN LISTS member_NAMES)
    list(APPEND table ${name} ${member_${name}_LENGTH})
  endforeach()
  list(APPEND table ${CORE_TEXT_FILE_NAMES})
  foreach(name IN LISTS names)
    if(NOT name IN_LIST member_NAMES AND NOT name MATCHES "^(id|blob_a_name|blob_b_name)$")
      set(line ${line_${name}})
      _core_texts_fail("${name}: not a known entry (a fixed text, blob_a_name, blob_b_name or id)")
    endif()
  endforeach()
  while(table)
    list(POP_FRONT table name length)
    set(line ${line_${name}})
    if(NOT name IN_LIST names)
      message(FATAL_ERROR "${file}: ${name}: missing (it must be a text of ${length} bytes)")
    elseif(NOT kind_${name} STREQUAL "text")
      _core_texts_fail("${name}: must be a quoted text of ${length} bytes")
    endif()
    string(LENGTH "${value_${name}}" have)
    math(EXPR have "${have} / 2")
    if(NOT have EQUAL length)
      _core_texts_fail("${name}: the value is ${have} bytes long; it must be ${length} bytes")
    endif()
    set(${prefix}_${name} "${value_${name}}" PARENT_SCOPE)
  endwhile()

  if(NOT "id" IN_LIST names)
    message(FATAL_ERROR "${file}: id: missing (the identification number, 1 to 2147483647)")
  endif()
  set(line ${line_id})
  string(REGEX REPLACE "^0+" "" id "${value_id}")
  string(LENGTH "${id}" digits)
  if(NOT kind_id STREQUAL "number" OR NOT id MATCHES "^[1-9][0-9]*$" OR digits GREATER 10
     OR id GREATER 2147483647)
    _core_texts_fail("id: must be a positive 32-bit number (1 to 2147483647)")
  endif()
  set(${prefix}_ID "${id}" PARENT_SCOPE)
endfunction()

# core_write_texts_header(<file> <header>): reads and checks <file>, then
# writes the table that texts/fixed_texts.cpp is compiled from into <header>,
# only where its content changes. Every byte of a value is written as \xHH.
function(core_write_texts_header file header)
  core_read_texts("${file}" def)
  core_text_members(member)
  string(HEX "${CORE_KEY_FILE_NAME}" def_key_file_name)
  foreach(name IN LISTS member_NAMES ITEMS blob_a_name blob_b_name key_file_name)
    string(REGEX REPLACE "(..)" "\\\\x\\1" literal_${name} "${def_${name}}")
  endforeach()
  set(rows "")
  foreach(name IN LISTS member_NAMES)
    list(APPEND rows "  X(${name}, ${member_${name}_GATE}, \"${literal_${name}}\")")
  endforeach()
  list(JOIN rows " \\\n" rows)
  set(content "\
// Made from the texts definition file and the member table of include/core.h
// by texts/texts_def.cmake; do not edit. X(export, gated or open, value).
#define CORE_FIXED_TEXTS(X) \\
${rows}

#define CORE_BLOB_A_NAME \"${literal_blob_a_name}\"
#define CORE_BLOB_B_NAME \"${literal_blob_b_name}\"
#define CORE_KEY_FILE_NAME \"${literal_key_file_name}\"
#define CORE_IDENTIFICATION_NUMBER ${def_ID}
")
  if(EXISTS "${header}")
    file(READ "${header}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${header}" "${content}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED CORE_TEXTS_FILE)
    message(FATAL_ERROR "usage: cmake -DCORE_TEXTS_FILE=<file> [-DCORE_TEXTS_HEADER=<file>] "
                        "-P ${CMAKE_CURRENT_LIST_FILE}")
  elseif(DEFINED CORE_TEXTS_HEADER)
    core_write_texts_header("${CORE_TEXTS_FILE}" "${CORE_TEXTS_HEADER}")
  else()
    core_read_texts("${CORE_TEXTS_FILE}" checked)
  endif()
endif()

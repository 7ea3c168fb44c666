# Reading and checking a texts definition file. Shared by the configure step
# (texts/CMakeLists.txt), the build-time generator (generate_texts.cmake) and the tests.
# Run on its own it checks one file and prints nothing on success:
#
#   cmake -DCORE_TEXTS_FILE=my_texts.def -P texts/texts_def.cmake
#
# The file is read as bytes (hex), never as a CMake string, so that ';', '[',
# '$', backslashes and bytes above 0x7f in a value need no special care.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The member table: every fixed text the library hands out, and its length in
# bytes. A definition file holds exactly these, plus the entries below.
set(CORE_TEXT_MEMBERS
  ff12 24  ff13 29  ff14 34  ff16 29  ff17 29  ff18 848  ff19 216
  ff20 12  ff21 12  ff22 4   ff23 10  ff24 5   ff25 11   ff26 2
  ff27 2   ff28 1   ff29 3   ff41 9   ff42 8   ff43 12   ff44 9
  ff45 21  ff46 10  ff47 9   ff48 9   ff49 22  ff51 21   ff53 7
  ff54 15  ff55 15  va1 31   va2 14   va3 14   va4 46    va5 46
  vo1 130  vo2 89   vo3 96   vo4 55)

# The two blob file names: entry name and length in bytes.
set(CORE_TEXT_FILE_NAMES blob_a_name 10 blob_b_name 11)

# The key file's name is fixed; it is assembled from the character table like
# the others, so it is listed here and not in the definition file.
set(CORE_KEY_FILE_NAME "content.key")

# _core_texts_fail(<line> <message>): stop with the file and line named.
function(_core_texts_fail line message)
  message(FATAL_ERROR "${_ct_file}:${line}: ${message}")
endfunction()

# _core_texts_take(): finish the entry being read, if any.
macro(_core_texts_take)
  if(NOT _ct_entry STREQUAL "")
    set(${_ct_prefix}_${_ct_entry} "${_ct_value}")
    set(${_ct_prefix}_${_ct_entry}_LINE "${_ct_entry_line}")
    set(${_ct_prefix}_${_ct_entry}_KIND "${_ct_kind}")
    list(APPEND _ct_names "${_ct_entry}")
  endif()
  set(_ct_entry "")
  set(_ct_value "")
endmacro()

# _core_texts_start(): an entry's name has been read; refuse a repeated one.
macro(_core_texts_start)
  if(_ct_name STREQUAL "")
    _core_texts_fail(${_ct_line} "an entry needs a name before '='")
  endif()
  if(_ct_name IN_LIST _ct_names OR _ct_name STREQUAL _ct_entry)
    _core_texts_fail(${_ct_line} "${_ct_name}: defined twice")
  endif()
  _core_texts_take()
  set(_ct_entry "${_ct_name}")
  set(_ct_entry_line ${_ct_line})
  set(_ct_kind "")
  set(_ct_name "")
endmacro()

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
  set(_ct_file "${file}")
  set(_ct_prefix "${prefix}")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${file}: texts definition file not found")
  endif()
  file(READ "${file}" _ct_hex HEX)
  # One list element per byte, then an LF so that the last line ends.
  string(REGEX REPLACE "(..)" "\\1;" _ct_bytes "${_ct_hex}")
  string(APPEND _ct_bytes "0a")

  set(_ct_names "")
  set(_ct_entry "")
  set(_ct_value "")
  set(_ct_kind "")
  set(_ct_name "")
  set(_ct_line 1)
  set(_ct_state line)
  set(_ct_esc "")

  foreach(b IN LISTS _ct_bytes)
    if(_ct_state STREQUAL "string")
      if(b STREQUAL "22")
        set(_ct_state after_value)
      elseif(b STREQUAL "5c")
        set(_ct_state escape)
      elseif(b STREQUAL "0a")
        _core_texts_fail(${_ct_line} "${_ct_entry}: the closing '\"' is missing")
      elseif(b STREQUAL "00")
        _core_texts_fail(${_ct_line} "${_ct_entry}: a zero byte is not allowed in a value")
      else()
        string(APPEND _ct_value "${b}")
      endif()
    elseif(_ct_state STREQUAL "escape")
      set(_ct_state string)
      if(b STREQUAL "6e")
        string(APPEND _ct_value "0a")
      elseif(b STREQUAL "72")
        string(APPEND _ct_value "0d")
      elseif(b STREQUAL "74")
        string(APPEND _ct_value "09")
      elseif(b STREQUAL "5c" OR b STREQUAL "22")
        string(APPEND _ct_value "${b}")
      elseif(b STREQUAL "78")
        set(_ct_state hex)
        set(_ct_esc "")
      else()
        _core_texts_fail(${_ct_line} "${_ct_entry}: unknown escape (use \\\\ \\\" \\n \\r \\t or \\xHH)")
      endif()
    elseif(_ct_state STREQUAL "hex")
      if(b MATCHES "^3[0-9]$")
        string(SUBSTRING "${b}" 1 1 _ct_digit)
      elseif(b MATCHES "^[46][1-6]$")
        string(SUBSTRING "${b}" 1 1 _ct_digit)
        math(EXPR _ct_digit "${_ct_digit} + 9")
        string(SUBSTRING "0123456789abcdef" ${_ct_digit} 1 _ct_digit)
      else()
        _core_texts_fail(${_ct_line} "${_ct_entry}: \\x needs exactly two hex digits")
      endif()
      string(APPEND _ct_esc "${_ct_digit}")
      string(LENGTH "${_ct_esc}" _ct_esc_len)
      if(_ct_esc_len EQUAL 2)
        if(_ct_esc STREQUAL "00")
          _core_texts_fail(${_ct_line} "${_ct_entry}: a zero byte is not allowed in a value")
        endif()
        string(APPEND _ct_value "${_ct_esc}")
        set(_ct_state string)
      endif()
    elseif(b STREQUAL "0a")
      # A line end outside quotes ends every state but the value itself: an
      # entry stays open so that a quoted line after it may continue it.
      if(_ct_state STREQUAL "name" OR _ct_state STREQUAL "after_name")
        _core_texts_fail(${_ct_line} "'${_ct_name}' needs '=' and a value")
      elseif(_ct_state STREQUAL "after_equals")
        _core_texts_fail(${_ct_line} "${_ct_entry}: a value is missing after '='")
      endif()
      math(EXPR _ct_line "${_ct_line} + 1")
      set(_ct_state line)
    elseif(_ct_state STREQUAL "comment")
      # skip to the line end
    elseif(b STREQUAL "20" OR b STREQUAL "09" OR b STREQUAL "0d")
      if(_ct_state STREQUAL "name")
        set(_ct_state after_name)
      elseif(_ct_state STREQUAL "number")
        set(_ct_state after_value)
      endif()
    elseif(_ct_state STREQUAL "line")
      if(b STREQUAL "23")
        set(_ct_state comment)
      elseif(b STREQUAL "22")
        if(NOT _ct_kind STREQUAL "text" OR _ct_entry STREQUAL "")
          _core_texts_fail(${_ct_line} "a quoted line continues only a quoted value")
        endif()
        set(_ct_state string)
      elseif(b MATCHES "^(3[0-9]|4[1-9a-f]|5[0-9a]|5f|6[1-9a-f]|7[0-9a])$")
        _core_texts_take()
        math(EXPR _ct_code "0x${b}")
        string(ASCII ${_ct_code} _ct_name)
        set(_ct_state name)
      else()
        _core_texts_fail(${_ct_line} "an entry starts with a name (letters, digits, '_')")
      endif()
    elseif(_ct_state STREQUAL "name")
      if(b MATCHES "^(3[0-9]|4[1-9a-f]|5[0-9a]|5f|6[1-9a-f]|7[0-9a])$")
        math(EXPR _ct_code "0x${b}")
        string(ASCII ${_ct_code} _ct_char)
        string(APPEND _ct_name "${_ct_char}")
      elseif(b STREQUAL "3d")
        _core_texts_start()
        set(_ct_state after_equals)
      else()
        _core_texts_fail(${_ct_line} "'${_ct_name}...': a name holds letters, digits and '_' only")
      endif()
    elseif(_ct_state STREQUAL "after_name")
      if(b STREQUAL "3d")
        _core_texts_start()
        set(_ct_state after_equals)
      else()
        _core_texts_fail(${_ct_line} "'${_ct_name}' needs '=' and a value")
      endif()
    elseif(_ct_state STREQUAL "after_equals")
      if(b STREQUAL "22")
        set(_ct_kind text)
        set(_ct_state string)
      elseif(b MATCHES "^3[0-9]$" OR b STREQUAL "2d")
        set(_ct_kind number)
        math(EXPR _ct_code "0x${b}")
        string(ASCII ${_ct_code} _ct_value)
        set(_ct_state number)
      else()
        _core_texts_fail(${_ct_line} "${_ct_entry}: a value is a quoted text or a number")
      endif()
    elseif(_ct_state STREQUAL "number")
      if(b MATCHES "^3[0-9]$")
        string(SUBSTRING "${b}" 1 1 _ct_digit)
        string(APPEND _ct_value "${_ct_digit}")
      elseif(b STREQUAL "23")
        set(_ct_state comment)
      else()
        _core_texts_fail(${_ct_line} "${_ct_entry}: a number holds decimal digits only")
      endif()
    elseif(_ct_state STREQUAL "after_value")
      if(b STREQUAL "22" AND _ct_kind STREQUAL "text")
        set(_ct_state string)
      elseif(b STREQUAL "23")
        set(_ct_state comment)
      else()
        _core_texts_fail(${_ct_line} "${_ct_entry}: unexpected bytes after the value")
      endif()
    endif()
  endforeach()
  _core_texts_take()

  # Check the entries against the member table.
  set(_ct_table ${CORE_TEXT_MEMBERS} ${CORE_TEXT_FILE_NAMES})
  set(_ct_known id)
  list(LENGTH _ct_table _ct_count)
  math(EXPR _ct_last "${_ct_count} - 1")
  foreach(i RANGE 0 ${_ct_last} 2)
    list(GET _ct_table ${i} _ct_member)
    list(APPEND _ct_known ${_ct_member})
  endforeach()
  foreach(_ct_name IN LISTS _ct_names)
    if(NOT _ct_name IN_LIST _ct_known)
      _core_texts_fail(${${prefix}_${_ct_name}_LINE} "${_ct_name}: not a known entry (a fixed text, blob_a_name, blob_b_name or id)")
    endif()
  endforeach()

  foreach(i RANGE 0 ${_ct_last} 2)
    math(EXPR j "${i} + 1")
    list(GET _ct_table ${i} _ct_member)
    list(GET _ct_table ${j} _ct_length)
    if(NOT _ct_member IN_LIST _ct_names)
      message(FATAL_ERROR "${file}: ${_ct_member}: missing (it must be a text of ${_ct_length} bytes)")
    endif()
    set(_ct_at "${${prefix}_${_ct_member}_LINE}")
    if(NOT ${prefix}_${_ct_member}_KIND STREQUAL "text")
      _core_texts_fail(${_ct_at} "${_ct_member}: must be a quoted text of ${_ct_length} bytes")
    endif()
    string(LENGTH "${${prefix}_${_ct_member}}" _ct_have)
    math(EXPR _ct_have "${_ct_have} / 2")
    if(NOT _ct_have EQUAL _ct_length)
      _core_texts_fail(${_ct_at} "${_ct_member}: the value is ${_ct_have} bytes long; it must be ${_ct_length} bytes")
    endif()
    set(${prefix}_${_ct_member} "${${prefix}_${_ct_member}}" PARENT_SCOPE)
  endforeach()

  if(NOT "id" IN_LIST _ct_names)
    message(FATAL_ERROR "${file}: id: missing (the identification number, 1 to 2147483647)")
  endif()
  set(_ct_id "${${prefix}_id}")
  if(NOT ${prefix}_id_KIND STREQUAL "number" OR NOT _ct_id MATCHES "^[0-9]+$")
    _core_texts_fail(${${prefix}_id_LINE} "id: must be a positive 32-bit number (1 to 2147483647)")
  endif()
  string(REGEX REPLACE "^0+" "" _ct_id "${_ct_id}")
  string(LENGTH "${_ct_id}" _ct_digits)
  if(_ct_digits EQUAL 0 OR _ct_digits GREATER 10 OR _ct_id GREATER 2147483647)
    _core_texts_fail(${${prefix}_id_LINE} "id: must be a positive 32-bit number (1 to 2147483647)")
  endif()
  set(${prefix}_ID "${_ct_id}" PARENT_SCOPE)

endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED CORE_TEXTS_FILE)
    message(FATAL_ERROR "usage: cmake -DCORE_TEXTS_FILE=<file> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  core_read_texts("${CORE_TEXTS_FILE}" _checked)
endif()

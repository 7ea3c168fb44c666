# The README's example, examples/host.c (tests/examples/CMakeLists.txt):
#   MODE=source  README.md shows the file's text as it is (line ends aside),
#                as a ```c block;
#   MODE=output  the program, run in a fresh folder that holds a copy of the
#                sample as examples/, exits 0 and prints exactly the ```text
#                block that follows that ```c block in README.md.
cmake_minimum_required(VERSION 3.25)
file(READ "${README}" readme)
file(READ "${SOURCE}" program_text)
# A checkout that turns line ends into CR LF does so to one file and not the
# other (examples/ is kept byte for byte, .gitattributes): compare the lines.
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\r\n" "\n" program_text "${program_text}")
set(block "```c\n${program_text}```\n")
string(FIND "${readme}" "${block}" at)
if(at LESS 0)
  message(FATAL_ERROR "README.md does not show ${SOURCE} as it is: its ```c block "
                      "must hold the file's text as it is")
endif()
if(MODE STREQUAL "source")
  return()
endif()

string(LENGTH "${block}" length)
math(EXPR after "${at} + ${length}")
string(SUBSTRING "${readme}" ${after} -1 rest)
if(NOT rest MATCHES "^[^`]*```text\n([^`]*)```\n")
  message(FATAL_ERROR "README.md has no ```text block of the program's output after its ```c block")
endif()
set(expected "${CMAKE_MATCH_1}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/examples")
file(COPY "${SAMPLE_DIR}/catalogue.txt" "${SAMPLE_DIR}/dictionary.txt" "${SAMPLE_DIR}/content.key"
     DESTINATION "${WORK}/examples")
get_filename_component(name "${PROGRAM}" NAME)
file(COPY "${PROGRAM}" DESTINATION "${WORK}")
if(LIBRARY MATCHES "\\.dll$")
  file(COPY "${LIBRARY}" DESTINATION "${WORK}")
endif()
execute_process(COMMAND ${EMULATOR} "${WORK}/${name}"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} exited with '${status}': ${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${name} printed\n${output}\nbut README.md shows\n${expected}")
endif()
if(NOT EXISTS "${WORK}/export-list.txt")
  message(FATAL_ERROR "${name} wrote no export-list.txt")
endif()
message(STATUS "${name} printed what README.md shows")

# The fixed texts: check the definition file now, generate their code at build
# time. Sets, for cmake/CoreLibrary.cmake:
#   CORE_GENERATED_SOURCES  the generated sources and the fixed-text exports
#   CORE_GENERATED_DIR      include directory of the generated code
#
# CORE_TEXTS_FILE (a cache variable, texts/texts.def by default) names the
# definition file; texts/texts_def.cmake describes its format.

include(${CMAKE_CURRENT_LIST_DIR}/texts_def.cmake)

get_filename_component(CORE_TEXTS_FILE_PATH "${CORE_TEXTS_FILE}" ABSOLUTE)

# A faulty file stops the configure step at once, naming the entry. Editing the
# file re-runs configure, so the check also runs before every build after it.
core_read_texts("${CORE_TEXTS_FILE_PATH}" _core_texts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CORE_TEXTS_FILE_PATH}")

set(CORE_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(_core_texts_out ${CORE_GENERATED_DIR}/texts)
file(MAKE_DIRECTORY ${_core_texts_out})

add_custom_command(
  OUTPUT ${_core_texts_out}/char_table.cpp ${_core_texts_out}/fixed_texts.cpp
  COMMAND ${CMAKE_COMMAND}
          -DCORE_TEXTS_FILE=${CORE_TEXTS_FILE_PATH}
          -DCORE_TEXTS_OUT=${_core_texts_out}
          -P ${CMAKE_CURRENT_LIST_DIR}/generate_texts.cmake
  DEPENDS ${CORE_TEXTS_FILE_PATH}
          ${CMAKE_CURRENT_LIST_DIR}/generate_texts.cmake
          ${CMAKE_CURRENT_LIST_DIR}/texts_def.cmake
  COMMENT "Generating the fixed texts from ${CORE_TEXTS_FILE_PATH}"
  VERBATIM)

set(CORE_GENERATED_SOURCES
  ${_core_texts_out}/char_table.cpp
  ${_core_texts_out}/fixed_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/exports_texts.cpp)

# The library itself: one set of objects, linked twice - as the shared library
# that hosts load (exactly the names of core/exports.list exported) and as a
# static archive that the unit tests link to reach the typed code inside.

include(${CMAKE_CURRENT_LIST_DIR}/../texts/texts.cmake)

set(CORE_SOURCES
  core/alloc.cpp
  core/copy_out.cpp
  core/library_state.cpp
  core/text_file.cpp
  core/exports_frame.cpp
  core/exports_catalogue.cpp
  core/exports_scramble.cpp
  core/exports_blob.cpp
  catalogue/catalogue.cpp
  catalogue/fields.cpp
  catalogue/merge.cpp
  catalogue/export_list.cpp
  catalogue/search.cpp
  catalogue/scan.cpp
  catalogue/dictionary.cpp
  scramble/content_key.cpp
  scramble/content_scrambler.cpp
  scramble/blob_store.cpp
  texts/fibonacci.cpp
  ${CORE_GENERATED_SOURCES}
)
if(WIN32)
  list(APPEND CORE_SOURCES core/dllmain.cpp)
endif()

add_library(core_objects OBJECT ${CORE_SOURCES})
set_target_properties(core_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(core_objects PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/include
  ${CORE_GENERATED_DIR})
target_compile_definitions(core_objects PUBLIC CORE_BUILDING_LIBRARY)
if(CORE_FAULT_INJECTION)
  target_compile_definitions(core_objects PUBLIC CORE_FAULT_INJECTION)
endif()
if(WIN32)
  # The library throws and catches nothing. The Windows C headers declare the C
  # functions as throwing, so with exceptions on, every noexcept function that
  # calls one needs the C++ runtime's unwinder, and the static runtime then
  # brings its terminate handler (which prints) and demangler into the DLL.
  target_compile_options(core_objects PRIVATE -fno-exceptions)
endif()

# The export list is the one source of truth for what the library exports.
set(CORE_EXPORT_LIST ${CMAKE_CURRENT_SOURCE_DIR}/core/exports.list)
file(STRINGS ${CORE_EXPORT_LIST} CORE_EXPORT_NAMES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORE_EXPORT_LIST})
set(CORE_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/core.map)
set(CORE_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/core.def)
list(JOIN CORE_EXPORT_NAMES ";\n    " _core_map_body)
file(WRITE ${CORE_VERSION_SCRIPT} "{\n  global:\n    ${_core_map_body};\n  local:\n    *;\n};\n")
list(JOIN CORE_EXPORT_NAMES "\n    " _core_def_body)
file(WRITE ${CORE_DEF_FILE} "LIBRARY core\nEXPORTS\n    ${_core_def_body}\n")

add_library(core SHARED $<TARGET_OBJECTS:core_objects>)
target_include_directories(core PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:include>)
set_target_properties(core PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
if(WIN32)
  target_sources(core PRIVATE ${CORE_DEF_FILE})
  set_target_properties(core PROPERTIES PREFIX "")
else()
  target_link_options(core PRIVATE
    "-Wl,--version-script=${CORE_VERSION_SCRIPT}" "-Wl,--no-undefined")
  set_property(TARGET core APPEND PROPERTY LINK_DEPENDS ${CORE_VERSION_SCRIPT})
endif()

add_library(core_static STATIC $<TARGET_OBJECTS:core_objects>)
target_include_directories(core_static PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/include
  ${CORE_GENERATED_DIR})
target_compile_definitions(core_static PUBLIC CORE_BUILDING_LIBRARY)
if(CORE_FAULT_INJECTION)
  target_compile_definitions(core_static PUBLIC CORE_FAULT_INJECTION)
endif()

# The same sources once more with allocation-failure injection (core/alloc.h),
# for the tests that make each allocation fail in turn. Only those tests link
# it; nothing that ships is built with it.
if(CORE_BUILD_TESTS)
  add_library(core_faults_static STATIC ${CORE_SOURCES})
  target_include_directories(core_faults_static PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/include
    ${CORE_GENERATED_DIR})
  target_compile_definitions(core_faults_static PUBLIC
    CORE_BUILDING_LIBRARY CORE_FAULT_INJECTION)
endif()

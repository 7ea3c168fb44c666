# The library itself: the layers' objects, linked twice - as the shared
# library that hosts load (exactly the names of api/exports.list exported) and
# as a static archive through which the tests, fuzz targets and benchmarks
# reach the typed code inside. The layers are the folders' own CMakeLists.txt.

include(${CMAKE_CURRENT_LIST_DIR}/CoreLayers.cmake)

# The version macros of core.h, in a header made from the project version
# (cmake/core_version.h.in) that core.h includes; it is installed beside it.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "The project version '${PROJECT_VERSION}' is not MAJOR.MINOR.PATCH, "
                      "which core_version.h, the packages and the version resource take")
endif()
set(CORE_VERSION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/core_version.h.in
  ${CORE_VERSION_INCLUDE_DIR}/core_version.h @ONLY)

add_subdirectory(base)
add_subdirectory(texts)
add_subdirectory(catalogue)
add_subdirectory(scramble)
add_subdirectory(api)

set(CORE_LAYER_OBJECTS core_api core_catalogue core_scramble core_texts core_base)

# The export list is the one source of truth for what the library exports.
set(CORE_EXPORT_LIST ${PROJECT_SOURCE_DIR}/api/exports.list)
file(STRINGS ${CORE_EXPORT_LIST} CORE_EXPORT_NAMES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORE_EXPORT_LIST})
# The fixed texts' exports are made from core.h's member table (texts/); each
# must be on the list.
core_text_members(_core_text)
foreach(_name IN LISTS _core_text_NAMES)
  if(NOT _name IN_LIST CORE_EXPORT_NAMES)
    message(FATAL_ERROR "${_name}, a fixed text of include/core.h, is not in ${CORE_EXPORT_LIST}")
  endif()
endforeach()
set(CORE_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/core.map)
set(CORE_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/core.def)
list(JOIN CORE_EXPORT_NAMES ";\n    " _core_map_body)
file(WRITE ${CORE_VERSION_SCRIPT} "{\n  global:\n    ${_core_map_body};\n  local:\n    *;\n};\n")
list(JOIN CORE_EXPORT_NAMES "\n    " _core_def_body)
file(WRITE ${CORE_DEF_FILE} "LIBRARY core\nEXPORTS\n    ${_core_def_body}\n")
# The same names as C++ sees them: CORE_EXPORT(name) a line, in list order,
# included as "core_exports.inc" from CORE_EXPORTS_INCLUDE_DIR by the code that
# needs every export by name (core-host, the host test).
set(CORE_EXPORTS_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/exports)
list(TRANSFORM CORE_EXPORT_NAMES REPLACE "^(.+)$" "CORE_EXPORT(\\1)" OUTPUT_VARIABLE _core_x_lines)
list(JOIN _core_x_lines "\n" _core_x_body)
file(CONFIGURE OUTPUT ${CORE_EXPORTS_INCLUDE_DIR}/core_exports.inc CONTENT "${_core_x_body}\n")

# Linking an object library directly adds its objects; the layers link each
# other only for their include roots, so every object is listed once here.
# Core::core is its name everywhere: the alias in a build tree that embeds the
# library, the imported target of the installed package (CoreInstall.cmake).
add_library(core SHARED)
add_library(Core::core ALIAS core)
target_link_libraries(core PRIVATE ${CORE_LAYER_OBJECTS} core_alloc)
target_include_directories(core PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${CORE_VERSION_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:include>)
set_target_properties(core PROPERTIES
  EXPORT_NAME core
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
if(WIN32)
  target_sources(core PRIVATE ${CORE_DEF_FILE})
  # core.dll, with the mingw-w64 import library under the name that mingw's
  # `-lcore` finds first: libcore.dll.a.
  set_target_properties(core PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
  # The version resource (cmake/core.rc.in), compiled as CMake's RC language.
  enable_language(RC)
  set(CORE_RC_FILE_NAME "core${CMAKE_SHARED_LIBRARY_SUFFIX}")
  set(CORE_RC_DESCRIPTION "Core library: song catalogue, content scrambler, blob store and fixed texts")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/core.rc.in ${CMAKE_CURRENT_BINARY_DIR}/core.rc @ONLY)
  target_sources(core PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/core.rc)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # A plain name of the .def must be the cdecl symbol _NAME itself: the
    # linker would otherwise export a __stdcall _NAME@N under it, with only a
    # warning.
    target_link_options(core PRIVATE -Wl,--disable-stdcall-fixup)
  endif()
else()
  target_link_options(core PRIVATE
    "-Wl,--version-script=${CORE_VERSION_SCRIPT}" "-Wl,--no-undefined")
  set_property(TARGET core APPEND PROPERTY LINK_DEPENDS ${CORE_VERSION_SCRIPT})
endif()

# The same objects as a static archive, for the tests, fuzz targets and
# benchmarks (made only when one of them is built); its users see every
# layer's headers.
if(CORE_BUILD_TESTS OR CORE_BUILD_FUZZ OR CORE_BUILD_BENCH)
  add_library(core_static STATIC)
  target_link_libraries(core_static PUBLIC ${CORE_LAYER_OBJECTS} core_alloc)

  # Helpers shared by the tests, the fuzz targets and the benchmarks
  # (tests/support/), which reach the library through core_static.
  add_library(core_test_support INTERFACE)
  target_include_directories(core_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
endif()

# The same objects again, but with the allocator that can be told to fail
# (base/alloc.h), for the tests that make each allocation fail in turn. Only
# those tests link it; it is the one place fault injection is compiled in
# (base/CMakeLists.txt), and nothing that ships is built with it.
if(CORE_BUILD_TESTS)
  add_library(core_faults_static STATIC)
  target_link_libraries(core_faults_static PUBLIC ${CORE_LAYER_OBJECTS} core_alloc_faults)
endif()

# The library's layers, each folder an object library of its own:
#
#   base  <-  catalogue, texts  <-  scramble (character table only)  <-  api
#
# A layer's headers are reached as "<layer>/<file>.h" from the project root.
# That includes run with the arrows only is checked on the sources themselves
# (check_includes.cmake), which needs nothing of the build tree and no file
# system's links. In the library's own build the check is a step that every
# layer waits for, so that a wrong-way include stops the build; an embedding
# project gets no such target (tests/layers runs the same check as a test).
if(PROJECT_IS_TOP_LEVEL)
  set(_layer_folders base catalogue texts scramble api)
  set(_layer_globs)
  foreach(folder IN LISTS _layer_folders)
    list(APPEND _layer_globs ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.cmake)
  endforeach()
  file(GLOB_RECURSE _layer_sources CONFIGURE_DEPENDS ${_layer_globs})
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DCORE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layers.checked
    DEPENDS ${_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking that the layers' includes run one way"
    VERBATIM)
  add_custom_target(core_layer_check DEPENDS ${PROJECT_BINARY_DIR}/layers.checked)
endif()

# core_layer(<name> [SOURCES <file>...] [USES <layer>...]): the object library
# core_<name> from the folder <name>/.
function(core_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  add_library(core_${name} OBJECT ${arg_SOURCES})
  target_include_directories(core_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(used IN LISTS arg_USES)
    target_link_libraries(core_${name} PUBLIC core_${used})
  endforeach()
  core_layer_options(core_${name})
  if(TARGET core_layer_check)
    add_dependencies(core_${name} core_layer_check)
  endif()
endfunction()

# What every object of the library is compiled with.
function(core_layer_options target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Public, so that everything built on the layers (tests, fuzz targets,
  # benchmarks) compiles the header-only primitives as the library does.
  if(CORE_NO_SIMD)
    target_compile_definitions(${target} PUBLIC CORE_NO_SIMD)
  endif()
  if(WIN32)
    # The library throws and catches nothing. The Windows C headers declare the
    # C functions as throwing, so with exceptions on, every noexcept function
    # that calls one needs the C++ runtime's unwinder, and the static runtime
    # then brings its terminate handler (which prints) and demangler into the DLL.
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
endfunction()

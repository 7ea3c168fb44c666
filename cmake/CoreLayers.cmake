# The library's layers, each folder an object library of its own:
#
#   base  <-  catalogue, texts  <-  scramble (character table only)  <-  api
#
# A layer's headers are reached as "<layer>/<file>.h" from the project root.
# That includes run with the arrows only is checked on the sources themselves
# (tests/layers), which needs nothing of the build tree and no file system's
# links.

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

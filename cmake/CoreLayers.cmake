# The library's layers, each folder an object library of its own:
#
#   base  <-  catalogue, texts  <-  scramble (character table only)  <-  api
#
# A layer's headers are reached as "<layer>/<file>.h" through an include root
# that holds that one folder and nothing else (a symbolic link in the build
# tree), and a layer sees only its own root and those of the layers it uses.
# So an include against the arrows finds no file and fails to compile; the
# project root is on no include path.

# core_layer(<name> [SOURCES <file>...] [USES <layer>...]): the object library
# core_<name> from the folder <name>/.
function(core_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  core_layer_root(${name} root)
  add_library(core_${name} OBJECT ${arg_SOURCES})
  target_include_directories(core_${name} PUBLIC ${root})
  foreach(used IN LISTS arg_USES)
    target_link_libraries(core_${name} PUBLIC core_${used})
  endforeach()
  core_layer_options(core_${name})
endfunction()

# core_layer_root(<name> <out>): the include root of layer <name>, made once.
function(core_layer_root name out)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  if(NOT IS_SYMLINK ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${name} ${root}/${name} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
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

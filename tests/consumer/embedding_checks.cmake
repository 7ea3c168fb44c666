# What a parent project must still find after it embeds the library
# (add_subdirectory or FetchContent): its own flags, standards, visibility,
# warning settings and directory properties unchanged, no cache entry of its
# own changed and no new one outside the library's names, a Core::core that
# asks nothing of its users but the include path, and of the library's targets
# only the library itself (no tests, tools, benchmarks, fuzz targets or test
# archives). Used by tests/consumer/CMakeLists.txt.

set(_core_consumer_variables
  CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
  CMAKE_C_STANDARD CMAKE_CXX_STANDARD CMAKE_CXX_STANDARD_REQUIRED CMAKE_CXX_EXTENSIONS
  CMAKE_C_VISIBILITY_PRESET CMAKE_CXX_VISIBILITY_PRESET CMAKE_VISIBILITY_INLINES_HIDDEN
  CMAKE_COMPILE_WARNING_AS_ERROR CMAKE_POSITION_INDEPENDENT_CODE
  CMAKE_EXPORT_COMPILE_COMMANDS BUILD_SHARED_LIBS BUILD_TESTING CMAKE_MODULE_PATH)
set(_core_consumer_directory_properties
  COMPILE_OPTIONS COMPILE_DEFINITIONS LINK_OPTIONS INCLUDE_DIRECTORIES LINK_DIRECTORIES)
# New cache entries that are the library's (or FetchContent's, which the parent
# asked for). Enabling C++, which the library's project() does, makes the
# compiler's CMAKE_CXX_* entries, as any C++ library would.
set(_core_consumer_new_cache_allowed "^(CORE_|Core_|FETCHCONTENT_|CMAKE_CXX_)")

# core_consumer_snapshot(NAME): the parent's settings now, as _core_NAME_* variables.
macro(core_consumer_snapshot name)
  foreach(_v IN LISTS _core_consumer_variables)
    set(_core_${name}_var_${_v} "${${_v}}")
  endforeach()
  foreach(_p IN LISTS _core_consumer_directory_properties)
    get_directory_property(_core_${name}_dir_${_p} ${_p})
  endforeach()
  get_cmake_property(_core_${name}_cache CACHE_VARIABLES)
  foreach(_c IN LISTS _core_${name}_cache)
    get_property(_core_${name}_cache_${_c} CACHE ${_c} PROPERTY VALUE)
  endforeach()
endmacro()

# _core_consumer_targets(DIR OUT): every build-system target defined in DIR
# and the directories below it.
function(_core_consumer_targets dir out)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(subdirectories DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS subdirectories)
    _core_consumer_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# core_consumer_check_embedding(BEFORE AFTER SOURCE_DIR): stops the configure
# with every difference found.
function(core_consumer_check_embedding before after source_dir)
  set(faults)
  foreach(v IN LISTS _core_consumer_variables)
    if(NOT "${_core_${before}_var_${v}}" STREQUAL "${_core_${after}_var_${v}}")
      list(APPEND faults "variable ${v} changed: '${_core_${before}_var_${v}}' -> '${_core_${after}_var_${v}}'")
    endif()
  endforeach()
  foreach(p IN LISTS _core_consumer_directory_properties)
    if(NOT "${_core_${before}_dir_${p}}" STREQUAL "${_core_${after}_dir_${p}}")
      list(APPEND faults "directory property ${p} changed: '${_core_${before}_dir_${p}}' -> '${_core_${after}_dir_${p}}'")
    endif()
  endforeach()
  foreach(c IN LISTS _core_${before}_cache)
    get_property(now CACHE ${c} PROPERTY VALUE)
    if(NOT "${_core_${before}_cache_${c}}" STREQUAL "${now}")
      list(APPEND faults "cache entry ${c} changed: '${_core_${before}_cache_${c}}' -> '${now}'")
    endif()
  endforeach()
  set(new_cache ${_core_${after}_cache})
  list(REMOVE_ITEM new_cache ${_core_${before}_cache})
  list(FILTER new_cache EXCLUDE REGEX "${_core_consumer_new_cache_allowed}")
  foreach(c IN LISTS new_cache)
    list(APPEND faults "new cache entry ${c}")
  endforeach()

  if(NOT TARGET Core::core)
    list(APPEND faults "no target Core::core")
  else()
    get_target_property(aliased Core::core ALIASED_TARGET)
    if(NOT aliased STREQUAL "core")
      list(APPEND faults "Core::core is not the alias of the library target core ('${aliased}')")
    endif()
    foreach(p INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_OPTIONS
              INTERFACE_COMPILE_FEATURES)
      get_target_property(value core ${p})
      if(value)
        list(APPEND faults "Core::core hands its users ${p}: ${value}")
      endif()
    endforeach()
  endif()

  # The library alone: the shared library and the object libraries it is linked from.
  _core_consumer_targets(${source_dir} targets)
  set(library_targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if((target STREQUAL "core" AND type STREQUAL "SHARED_LIBRARY") OR
       (target MATCHES "^core_" AND type STREQUAL "OBJECT_LIBRARY"))
      list(APPEND library_targets ${target})
    else()
      list(APPEND faults "the embedded library defines the ${type} target ${target}")
    endif()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Embedding the library changed the parent project:\n  ${text}")
  endif()
  list(JOIN library_targets " " text)
  message(STATUS "Embedded (${CORE_CONSUMER_FROM}): the parent's settings unchanged; "
                 "the library's targets: ${text}")
endfunction()

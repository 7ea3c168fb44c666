# Every #include "<folder>/..." in a library folder, and every #include
# <layer/...> of a library folder, names that folder or a layer below it:
#   base  <-  catalogue, texts  <-  scramble  <-  api
# (include/core.h, reached as "core.h", belongs to api alone).
# CORE_SOURCE_DIR: the tree to check (the project's, or a probe's).
cmake_minimum_required(VERSION 3.25)
set(allowed_base      base)
set(allowed_catalogue base catalogue)
set(allowed_texts     base texts)
set(allowed_scramble  base texts scramble)
set(allowed_api       base catalogue texts scramble api)
set(layers base catalogue texts scramble api)

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files ${CORE_SOURCE_DIR}/${layer}/*.h ${CORE_SOURCE_DIR}/${layer}/*.cpp
       ${CORE_SOURCE_DIR}/${layer}/*.cmake)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "#[ \t]*include[ \t]*(\\\\?\"|<)")
    foreach(line IN LISTS includes)
      set(folder "")
      if(line MATCHES "#[ \t]*include[ \t]*\\\\?\"([^\"\\\\]+)")
        set(path "${CMAKE_MATCH_1}")
        if(path STREQUAL "core.h")
          set(folder api)
        elseif(path MATCHES "^([^/]+)/")
          set(folder "${CMAKE_MATCH_1}")
        else()
          set(folder "${layer}")  # a header beside the file
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(([^/>]+)/[^>]*)>" AND CMAKE_MATCH_2 IN_LIST layers)
        set(path "${CMAKE_MATCH_1}")  # a library header in a system header's form
        set(folder "${CMAKE_MATCH_2}")
      endif()
      if(NOT folder STREQUAL "" AND NOT folder IN_LIST allowed_${layer})
        file(RELATIVE_PATH rel ${CORE_SOURCE_DIR} ${file})
        string(APPEND faults "  ${rel}: ${path} (${layer} may include: ${allowed_${layer}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes against the layers' direction:\n${faults}")
endif()

# Every #include "<folder>/..." in a library folder names that folder or a
# layer below it:
#   base  <-  catalogue, texts  <-  scramble  <-  api
# (include/core.h, reached as "core.h", belongs to api alone).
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
    file(STRINGS ${file} includes REGEX "#include \\\\?\"")
    foreach(line IN LISTS includes)
      if(line MATCHES "#include \\\\?\"([^\"\\\\]+)")
        set(path "${CMAKE_MATCH_1}")
        if(path STREQUAL "core.h")
          set(folder api)
        elseif(path MATCHES "^([^/]+)/")
          set(folder "${CMAKE_MATCH_1}")
        else()
          set(folder "${layer}")  # a header beside the file
        endif()
        if(NOT folder IN_LIST allowed_${layer})
          file(RELATIVE_PATH rel ${CORE_SOURCE_DIR} ${file})
          string(APPEND faults "  ${rel}: ${path} (${layer} may include: ${allowed_${layer}})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes against the layers' direction:\n${faults}")
endif()

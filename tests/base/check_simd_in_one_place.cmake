# The vector instructions live in base/simd.h alone: no other source of the
# project tests the compiler's SSE macros or includes an intrinsics header,
# so that CORE_NO_SIMD reaches every vector path through that one header.
cmake_minimum_required(VERSION 3.25)
set(folders base catalogue texts scramble api include tests fuzz bench tools)
set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${CORE_SOURCE_DIR}/${folder}/*.h ${CORE_SOURCE_DIR}/${folder}/*.cpp
       ${CORE_SOURCE_DIR}/${folder}/*.c)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${CORE_SOURCE_DIR} ${file})
    if(rel STREQUAL "base/simd.h")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "__SSE|__AVX|intrin\\.h")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND faults "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "vector code outside base/simd.h:\n${faults}")
endif()

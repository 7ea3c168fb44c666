# The vector instructions live in base/simd.h alone: no other source of the
# project tests the compiler's SSE macros or includes an intrinsics header,
# so that CORE_NO_SIMD reaches every vector path through that one header.
# Likewise the compiler's builtins live in base/ alone (base/bits.h): the
# subsystems above it name none and test no compiler's macros.
cmake_minimum_required(VERSION 3.25)

# faults(<what> <regex> <folder>...): fails naming <what> and each line of the
# folders' sources (but base/simd.h) that matches <regex>.
function(faults what regex)
  set(faults "")
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE files ${CORE_SOURCE_DIR}/${folder}/*.h ${CORE_SOURCE_DIR}/${folder}/*.cpp
         ${CORE_SOURCE_DIR}/${folder}/*.c)
    foreach(file IN LISTS files)
      file(RELATIVE_PATH rel ${CORE_SOURCE_DIR} ${file})
      if(rel STREQUAL "base/simd.h")
        continue()
      endif()
      file(STRINGS ${file} lines REGEX "${regex}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        string(APPEND faults "  ${rel}: ${line}\n")
      endforeach()
    endforeach()
  endforeach()
  if(NOT faults STREQUAL "")
    message(SEND_ERROR "${what}:\n${faults}")
  endif()
endfunction()

faults("vector code outside base/simd.h" "__SSE|__AVX|intrin\\.h"
  base catalogue texts scramble api include tests fuzz bench tools)
faults("compiler builtins outside base/" "__builtin|__attribute__|__GNUC__|__clang__|_MSC_VER"
  catalogue scramble texts)

# Builds one probe target. EXPECT=build: it must build. EXPECT=missing: it
# must fail, and the compiler must say that HEADER was not found.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "build")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${out}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: ${HEADER} is reachable from a layer that must not see it")
else()
  string(FIND "${out}" "${HEADER}" at)
  string(REGEX MATCH "No such file|file not found" missing "${out}")
  if(at EQUAL -1 OR missing STREQUAL "")
    message(FATAL_ERROR "${TARGET} failed for another reason than the missing ${HEADER}:\n${out}")
  endif()
endif()

# Installing the library: the shared library with its SONAME links, the
# public header (core.h and core_version.h), a CMake package (find_package(Core)
# gives Core::core, the name of the alias in a build tree that embeds the
# library) and a pkg-config file (pkg-config core). Every file found through
# the package is relative to the install prefix, so the tree can be moved
# after install. A project that embeds the library gets these rules only with
# CORE_INSTALL on.
#
# Every rule names its component, the unit of the packages (cmake/CorePackage.cmake):
# runtime (the shared library: libcore.so.1.0.0 and libcore.so.1, or core.dll),
# development (header, libcore.so link, import libraries, CMake and pkg-config
# packages) and tools (core-host and the sample, tools/CMakeLists.txt).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Core)

install(TARGETS core EXPORT CoreTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# core.h and the version header it includes, side by side.
install(FILES ${PROJECT_SOURCE_DIR}/include/core.h ${CORE_VERSION_INCLUDE_DIR}/core_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT CoreTargets
  NAMESPACE Core::
  FILE CoreTargets.cmake
  DESTINATION ${CORE_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/CoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CoreConfig.cmake
  INSTALL_DESTINATION ${CORE_INSTALL_CMAKEDIR})
# The exports keep their meaning within a major version.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/CoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/CoreConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/CoreConfigVersion.cmake
  DESTINATION ${CORE_INSTALL_CMAKEDIR}
  COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH CORE_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CORE_PC_TO_PREFIX "${CORE_PC_TO_PREFIX}")
if(CORE_PC_TO_PREFIX STREQUAL "")
  set(CORE_PC_PREFIX "\${pcfiledir}")
else()
  set(CORE_PC_PREFIX "\${pcfiledir}/${CORE_PC_TO_PREFIX}")
endif()
file(RELATIVE_PATH CORE_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH CORE_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/core.pc.in ${CMAKE_CURRENT_BINARY_DIR}/core.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/core.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

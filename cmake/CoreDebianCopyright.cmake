# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS, cmake/CorePackage.cmake):
# gives each .deb package Debian's copyright file,
# usr/share/doc/<package>/copyright, made from LICENSE at configure time. The
# other generators' trees, like the install tree, keep LICENSE alone.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT EXISTS "${CPACK_CORE_DEBIAN_COPYRIGHT}")
  message(FATAL_ERROR "No Debian copyright file at '${CPACK_CORE_DEBIAN_COPYRIGHT}'")
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" _upper)
  set(_package "${CPACK_DEBIAN_${_upper}_PACKAGE_NAME}")
  set(_tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  if(_package STREQUAL "" OR NOT IS_DIRECTORY "${_tree}")
    message(FATAL_ERROR "No package name or staging tree for component '${component}'")
  endif()
  # file(COPY), not file(INSTALL): CPack has DESTDIR set, which the latter
  # would put in front of the path once more.
  file(COPY "${CPACK_CORE_DEBIAN_COPYRIGHT}"
    DESTINATION "${_tree}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${_package}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

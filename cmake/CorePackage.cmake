# The release packages, made by CPack from the install rules (cmake/CoreInstall.cmake,
# tools/CMakeLists.txt and the few files below):
#
#  - Windows (presets windows and windows32): one ZIP archive per architecture,
#    core-<version>-win64.zip and core-<version>-win32.zip: bin/core.dll and
#    core-host.exe; include/core.h; lib/core.lib (the import library for MSVC's
#    linker), lib/libcore.dll.a (mingw-w64's), lib/core.def and the CMake and
#    pkg-config packages (they name libcore.dll.a); the sample; README.md,
#    docs/ and LICENSE.
#  - Linux (preset linux-release, installed under /usr): the install tree as
#    core-<version>-Linux-<processor>.tar.gz, and one .deb per component:
#    libcore<major> (runtime), libcore-dev (development), core-tools (tools).
#
#   cmake --workflow --preset windows-release   (windows32-release, linux-release)

include(GNUInstallDirs)

# ---- Files only the packages need ------------------------------------------------

# The documents: at the archive's root on Windows, in share/doc/core elsewhere.
if(WIN32)
  set(CORE_INSTALL_DOCDIR .)
else()
  set(CORE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/core)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CORE_INSTALL_DOCDIR}
  COMPONENT runtime)
# The pages the README links to, in docs/ beside it as in the repository.
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/building.md
  ${PROJECT_SOURCE_DIR}/docs/core-host.md
  ${PROJECT_SOURCE_DIR}/docs/formats-and-limits.md
  DESTINATION ${CORE_INSTALL_DOCDIR}/docs COMPONENT runtime)

# The licence (MIT): LICENSE beside README.md in every package and install
# tree (through the runtime component, which every package either is or
# depends on). Each .deb also carries it as Debian's copyright file,
# usr/share/doc/<package>/copyright, in Debian's machine-readable form
# (where MIT is called Expat), added to the packages' staging trees only
# (cmake/CoreDebianCopyright.cmake), so that the install tree and the
# archives hold LICENSE alone.
set(CORE_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORE_LICENSE_FILE})
install(FILES ${CORE_LICENSE_FILE} DESTINATION ${CORE_INSTALL_DOCDIR} COMPONENT runtime)
set(CPACK_RESOURCE_FILE_LICENSE ${CORE_LICENSE_FILE})
if(NOT WIN32)
  file(READ ${CORE_LICENSE_FILE} _licence)
  if(NOT _licence MATCHES "Copyright \\(c\\) ([^\n]+)")
    message(FATAL_ERROR "${CORE_LICENSE_FILE} has no 'Copyright (c) ...' line")
  endif()
  set(_copyright_holders "${CMAKE_MATCH_1}")
  # The licence text as the body of a field: each line indented by one blank,
  # an empty line written " .".
  string(REGEX REPLACE "\n+$" "" _licence "${_licence}")
  string(REPLACE "\n" "\n " _licence " ${_licence}")
  string(REPLACE "\n \n" "\n .\n" _licence "${_licence}")
  string(REPLACE "\n \n" "\n .\n" _licence "${_licence}")
  set(CPACK_CORE_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
  file(WRITE ${CPACK_CORE_DEBIAN_COPYRIGHT} "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${_copyright_holders}
License: Expat
${_licence}
")
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CoreDebianCopyright.cmake)
endif()

if(WIN32)
  install(FILES ${CORE_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

  # core.lib, the import library for MSVC's linker, from the same .def file:
  # lld-link writes only the import library when given a .def file and no
  # objects. On x86 it takes the .def file's names as undecorated C names:
  # the library resolves _ff15 to the DLL's export ff15.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_lld_machine x64)
  else()
    set(_lld_machine x86)
  endif()
  set(CORE_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/core.lib)
  find_program(CORE_LLD_LINK NAMES lld-link lld-link-14
    DOC "lld-link, which makes core.lib (MSVC's import library) from core.def")
  if(CORE_LLD_LINK)
    add_custom_command(OUTPUT ${CORE_MSVC_IMPORT_LIBRARY}
      COMMAND ${CORE_LLD_LINK} /def:${CORE_DEF_FILE} /machine:${_lld_machine}
              /out:${CORE_MSVC_IMPORT_LIBRARY}
      DEPENDS ${CORE_DEF_FILE}
      COMMENT "Making core.lib, the import library for MSVC's linker"
      VERBATIM)
    add_custom_target(core_msvc_import_library ALL DEPENDS ${CORE_MSVC_IMPORT_LIBRARY})
    install(FILES ${CORE_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT development)
  else()
    message(STATUS "lld-link not found (package lld): the archive has no core.lib for MSVC's linker")
  endif()
endif()

# ---- CPack --------------------------------------------------------------------------

set(CPACK_PACKAGE_NAME core)
set(CPACK_PACKAGE_VENDOR "Core maintainers")
set(CORE_PACKAGE_MAINTAINER
    "Core maintainers <maintainers@users.noreply.c-seed-3aa96e49.example>"
    CACHE STRING "Name and address in the packages' maintainer field")
set(CPACK_PACKAGE_CONTACT ${CORE_PACKAGE_MAINTAINER})
set(CPACK_VERBATIM_VARIABLES ON)
# The packages ship the programs and libraries stripped; the build trees keep
# their debug information.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP) # CPACK_SYSTEM_NAME is win64 or win32
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()

# The components. The archives hold all three in one tree; the .deb packages
# are one per component. core-host and the sample are a package of their own,
# not part of the runtime one: the runtime package holds only the library its
# SONAME names (and its documents), so that a later libcore2 installs beside it
# (a core-host in both would clash), and a player that depends on the library
# does not get a command-line tool along.
set(CPACK_COMPONENTS_ALL runtime development tools)
# Each description: its first line is the package's one-line synopsis (so no
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before every one).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Core library: song catalogue, scrambler, blob store, fixed texts
The shared library that a music-player host loads: it keeps the host's song
catalogue in memory and answers field, lookup and ranked search queries,
scrambles byte buffers with a key, keeps two scrambled blob files and hands
out fixed texts, through 66 flat C functions.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Core library: development files
The C header core.h, the libcore.so link, the CMake package (find_package(Core)
gives Core::core) and the pkg-config file core.pc.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Core library: command-line host and sample catalogue
core-host loads the library and searches, shows and checks catalogue files,
scrambles files and reads and writes the blob files; the sample catalogue of
3000 songs, its dictionary and key file are its default data.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

# Debian packages: libcore<major> / libcore-dev / core-tools, each depending on
# the libraries its programs link (dpkg-shlibdeps) and on the runtime package
# of the same version (the components' dependencies above).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file in the runtime package, so that dpkg-shlibdeps of a host's own
# package turns libcore.so.1 into a dependency on libcore1 (with it, CPack's
# postinst and postrm run ldconfig).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcore${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcore-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME core-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)

include(CPack)

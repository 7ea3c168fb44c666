# Shared part of the mingw-w64 toolchain files. The including file sets
# CORE_MINGW_TRIPLE (x86_64-w64-mingw32 or i686-w64-mingw32) and
# CORE_WINE_LOADER (the wine loader that runs that machine's programs).
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers: their C++ runtime has std::thread and std::mutex,
# which GoogleTest needs.
set(CMAKE_C_COMPILER ${CORE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CORE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${CORE_MINGW_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${CORE_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${CORE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthreads) linked in, so that
# the DLL and the programs import nothing but KERNEL32 and msvcrt.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows programs (and GoogleTest's discovery runs them) under
# wine. Without it the build still works; the tests just cannot run here.
# Debian keeps both loaders in /usr/lib/wine; its /usr/bin/wine picks the
# 32-bit one only when that is installed, so it is never taken for 32 bits.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  if(CORE_WINE_LOADER STREQUAL "wine64")
    find_program(CORE_WINE NAMES wine64 PATHS /usr/lib/wine)
  else()
    find_program(CORE_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  endif()
  if(CORE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORE_WINE})
  endif()
endif()

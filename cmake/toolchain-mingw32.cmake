# Cross build for 32-bit Windows with mingw-w64; tests run under 32-bit wine
# (Debian's wine32, a multiarch i386 package), which .ci/windows.sh requires.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CORE_MINGW_TRIPLE i686-w64-mingw32)
set(CORE_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

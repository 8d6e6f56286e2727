# Cross build for 32-bit Windows with MinGW-w64; the tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CONSOLE_MINGW_TRIPLET i686-w64-mingw32)
set(CONSOLE_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Cross build for 64-bit Windows with MinGW-w64; the tests run under Wine's
# 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CONSOLE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CONSOLE_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# What the two MinGW-w64 toolchain files share. Each sets
# CONSOLE_MINGW_TRIPLET (the compilers' prefix) and CONSOLE_WINE_ARCH (the
# Wine prefix its programs need) before including this file.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix variants: GoogleTest needs their threading support.
set(CMAKE_C_COMPILER ${CONSOLE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CONSOLE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CONSOLE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CONSOLE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Static runtime: the programs import only KERNEL32.dll and msvcrt.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Cross-built programs run under Wine on a pseudo-terminal, where they have a
# console, in a Wine prefix of their architecture: a 32-bit prefix refuses a
# 64-bit program.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=${CONSOLE_WINE_ARCH}
    ${CMAKE_CURRENT_LIST_DIR}/wine-console)

# Cross build for Debian's i386 (the tests run natively).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CONSOLE_LINUX_TRIPLET i686-linux-gnu)
set(CONSOLE_LINUX_LOADER ld-linux.so.2)
set(CONSOLE_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

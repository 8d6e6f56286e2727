# Cross build for Debian's armel (the tests run under qemu-arm).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CONSOLE_LINUX_TRIPLET arm-linux-gnueabi)
set(CONSOLE_QEMU qemu-arm)
set(CONSOLE_DEBIAN_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for Debian's armhf (the tests run under qemu-arm).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CONSOLE_LINUX_TRIPLET arm-linux-gnueabihf)
set(CONSOLE_QEMU qemu-arm)
set(CONSOLE_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for Debian's arm64 (the tests run under qemu-aarch64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONSOLE_LINUX_TRIPLET aarch64-linux-gnu)
set(CONSOLE_QEMU qemu-aarch64)
set(CONSOLE_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

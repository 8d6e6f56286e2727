# Cross build for Debian's riscv64 (the tests run under qemu-riscv64).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CONSOLE_LINUX_TRIPLET riscv64-linux-gnu)
set(CONSOLE_QEMU qemu-riscv64)
set(CONSOLE_DEBIAN_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for Debian's s390x (the tests run under qemu-s390x).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CONSOLE_LINUX_TRIPLET s390x-linux-gnu)
set(CONSOLE_QEMU qemu-s390x)
set(CONSOLE_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

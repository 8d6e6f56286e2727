# Cross build for another architecture of Linux with Debian's cross
# compiler of CONSOLE_LINUX_TRIPLET, whose libraries are in /usr/TRIPLET,
# for Debian's architecture CONSOLE_DEBIAN_ARCH.
# The programs run under qemu-user (CONSOLE_QEMU), with the sysroot's loader
# and libraries alone: qemu-user's -L is a folder of the build's,
# cross-root, that holds them and an empty loader cache, so that no path of
# the loader's falls through to the build machine's own libraries of that
# architecture (cmake/cross-root). Without qemu they run on the build
# machine itself (i386 on
# x86-64), through the sysroot's loader (CONSOLE_LINUX_LOADER), which finds
# the sysroot's libraries by their run path; a build of the Debian packages
# keeps the loader and the run path of the system the packages go to.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CONSOLE_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CONSOLE_LINUX_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CONSOLE_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${CONSOLE_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the target's packages alone, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CONSOLE_LINUX_TRIPLET}/pkgconfig)
if(CONSOLE_QEMU)
  set(CONSOLE_CROSS_ROOT ${CMAKE_BINARY_DIR}/cross-root)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/cross-root ${CONSOLE_CROSS_ROOT}
                          /usr/${CONSOLE_LINUX_TRIPLET} ${CONSOLE_LINUX_TRIPLET}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/cross-root could not make ${CONSOLE_CROSS_ROOT}")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_QEMU} -L ${CONSOLE_CROSS_ROOT})
elseif(CONSOLE_LINUX_LOADER AND NOT CONSOLE_DEBIAN_PACKAGE)
  # The sysroot's loader with the sysroot's C library: the build machine's
  # own loader of that architecture may come from another release of it.
  set(CMAKE_BUILD_RPATH /usr/${CONSOLE_LINUX_TRIPLET}/lib)
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-Wl,--dynamic-linker=/usr/${CONSOLE_LINUX_TRIPLET}/lib/${CONSOLE_LINUX_LOADER}")
endif()

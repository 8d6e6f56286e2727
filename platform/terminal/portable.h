/* The guards of the terminal platform's interfaces beyond POSIX (the table
 * in docs/layout.md): each is used where the system has it, and a fallback
 * stands where it does not. A build that defines CON_PORTABLE_FALLBACKS
 * turns the guards off and takes every fallback, so that the fallbacks
 * build and run on Linux too. */
#ifndef CON_TERMINAL_PORTABLE_H
#define CON_TERMINAL_PORTABLE_H

#include <stdint.h>
#include <unistd.h>

/* 1 where the guards may take what the system has, 0 in the build of the
 * fallbacks: a guard reads "#if CON_EXTENSIONS && defined(...)". */
#if defined(CON_PORTABLE_FALLBACKS)
#define CON_EXTENSIONS 0
#else
#define CON_EXTENSIONS 1
#endif

/* pthread_mutex_timedlock(), POSIX's Timeouts option, which macOS lacks. */
#if CON_EXTENSIONS && defined(_POSIX_TIMEOUTS) && _POSIX_TIMEOUTS > 0
#define CON_HAS_TIMEDLOCK 1
#else
#define CON_HAS_TIMEDLOCK 0
#endif

/* ElfW(type), the ELF record of the process's word size: glibc's macro of
 * <link.h>, which other systems with ELF objects may lack. */
#if defined(__ELF__)
#include <link.h>
#if !CON_EXTENSIONS || !defined(ElfW)
#undef ElfW
#if UINTPTR_MAX > 0xffffffffu
#define ElfW(type) Elf64_##type
#else
#define ElfW(type) Elf32_##type
#endif
#endif
#endif

#endif

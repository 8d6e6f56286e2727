/* Preloaded into a program of the checks: the first time the terminal's
 * settings are set with echo off, SIGTERM is raised the moment the kernel
 * has taken them, before the caller's next step. A library that records
 * its change after it sets it finds nothing to give back then. */
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    static int raised;
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (real == 0)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    int result = real(fd, request, argument);
    if (result == 0 && !raised && (request == TCSETS || request == TCSETSW) &&
        !(((const struct termios *)argument)->c_lflag & ECHO)) {
        raised = 1;
        raise(SIGTERM);
    }
    return result;
}

/* The timing functions on the host's clock: a 10 MHz counter and a
 * millisecond tick count, both from the time since boot. */
#include <time.h>

#include "console_platform.h"
#include "portable.h"

namespace {

const long long counter_frequency = 10000000; /* 10 MHz, as Windows reports */
const long long nanoseconds_per_count = 100;
const long long nanoseconds_per_millisecond = 1000000;

/* Time since boot, suspend included where the host can tell. */
long long boot_nanoseconds() {
    struct timespec now;
#if CON_EXTENSIONS && defined(CLOCK_BOOTTIME)
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    frequency->QuadPart = counter_frequency;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count) {
    count->QuadPart = boot_nanoseconds() / nanoseconds_per_count;
    return TRUE;
}

extern "C" DWORD WINAPI GetTickCount(void) {
    return static_cast<DWORD>(boot_nanoseconds() / nanoseconds_per_millisecond);
}

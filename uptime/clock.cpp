#include "uptime.h"

namespace {
const double two_to_the_32 = 4294967296.0;
const double seconds_per_tick = 0.001; /* multiplied, not divided by 1000: the
                                          two differ in the last place */
} // namespace

double counter_to_double(LARGE_INTEGER value) {
    return static_cast<double>(value.HighPart) * two_to_the_32 + static_cast<double>(value.LowPart);
}

double uptime_seconds(void) {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    /* A counter that cannot be read after all is treated like a missing one. */
    if (QueryPerformanceFrequency(&frequency) && QueryPerformanceCounter(&counter))
        return counter_to_double(counter) / counter_to_double(frequency);
    return static_cast<double>(GetTickCount()) * seconds_per_tick;
}

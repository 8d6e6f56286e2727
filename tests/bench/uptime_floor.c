/* The floor of console-uptime's cost, for scripts/bench-uptime: the same
 * line, its four fields at their columns in their colours, drawn from the
 * cursor's row with one write of fixed escape sequences, asking the
 * terminal nothing and changing none of its settings. */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 1;
    unsigned long long ms = (unsigned long long)now.tv_sec * 1000u + now.tv_nsec / 1000000;
    unsigned long long counter = (unsigned long long)now.tv_sec * 10000000u + now.tv_nsec / 100;
    unsigned long long s = ms / 1000;
    char line[160];
    int length = snprintf(line, sizeof line,
                          "\r\x1b[91m%llu:%02llu:%02llu.%03llu\x1b[30G\x1b[36m%.2f hours"
                          "\x1b[50G\x1b[32m%08llX\x1b[60G\x1b[m%08llX:%08llX",
                          s / 3600, s / 60 % 60, s % 60, ms % 1000, (double)ms / 3600000.0,
                          ms & 0xFFFFFFFFu, counter >> 32, counter & 0xFFFFFFFFu);
    return length > 0 && write(STDOUT_FILENO, line, (size_t)length) == length ? 0 : 1;
}

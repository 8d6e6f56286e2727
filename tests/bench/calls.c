/*
 * Measures the processor time and the bytes written that each operation of the caller's table
 * costs, and reports the averages, one line an operation. With --only or --setup, calls_run just
 * repeats one operation, unmeasured. Otherwise it runs some unmeasured rounds, then takes readings
 * of written() and cpu_ns() around change(i) alone; setup(i) comes before it, outside the measure.
 */
#include "calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

char calls_letter(int x, int y, int v) { return (char)('A' + (x + 3 * y + 7 * v) % 26); }
/* The low part is 1 to 6, never 0, and the high part 0 to 7: x 9, y 2, v 3 give 2 | 5 << 4, which
   is 82. */
int calls_attribute(int x, int y, int v) {
    return (1 + (x / 4 + y + v) % 6) | ((y + x / 10 + v) % 8) << 4;
}

static long long cpu_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* The bytes this process has written, to the terminal and anywhere else:
 * nothing but the terminal is written while an operation is measured. */
static long long written(void) {
    char text[512];
    /* Stays -1 when the count cannot be read; two such readings differ by 0. */
    long long count = -1;
    int fd = open("/proc/self/io", O_RDONLY);
    if (fd >= 0) {
        ssize_t length = read(fd, text, sizeof text - 1);
        if (length > 0) {
            const char *field;
            text[length] = 0;
            field = strstr(text, "wchar:");
            if (field != NULL)
                count = atoll(field + 6);
        }
        close(fd);
    }
    return count;
}

int calls_run(const struct calls_op *ops, int argc, char **argv) {
    int op, i, count;
    if (argc == 4 && (strcmp(argv[1], "--only") == 0 || strcmp(argv[1], "--setup") == 0)) {
        op = atoi(argv[2]);
        count = atoi(argv[3]);
        if (op < 0 || op >= calls_count)
            return 2;
        for (i = 0; i < count; ++i) {
            ops[op].setup(i);
            /* The third character tells --only from --setup, which leaves change out. */
            if (argv[1][2] == 'o')
                ops[op].change(i);
        }
        return 0;
    }
    if (argc != 3 || (count = atoi(argv[2])) < 2)
        return 2;
    {
        /* What the clock's own reads cost, taken off every measure. */
        long long empty = 0, bias;
        /* Lines wait in memory until the last operation is measured, so writing the report adds to
           no byte count. */
        char lines[calls_count][128];
        FILE *report;
        for (i = 0; i < 1000; ++i) {
            long long start = cpu_ns();
            empty += cpu_ns() - start;
        }
        bias = empty / 1000;
        for (op = 0; op < calls_count; ++op) {
            long long cpu = 0, bytes = 0;
            /* Unmeasured rounds first; a count below 10 has none. */
            for (i = 0; i < count / 10; ++i) {
                ops[op].setup(i);
                ops[op].change(i);
            }
            for (i = 0; i < count; ++i) {
                long long start, before;
                ops[op].setup(i);
                /* Read before the clock starts, and again after it stops, so that reading the file
                   costs no measured time. */
                before = written();
                start = cpu_ns();
                ops[op].change(i);
                cpu += cpu_ns() - start - bias;
                bytes += written() - before;
            }
            snprintf(lines[op], sizeof lines[op], "%d %.0f %.1f\n", op, (double)cpu / count,
                     (double)bytes / count);
        }
        report = fopen(argv[1], "w");
        if (report == NULL)
            return 2;
        for (op = 0; op < calls_count; ++op)
            fputs(lines[op], report);
        fclose(report);
    }
    return 0;
}

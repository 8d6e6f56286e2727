/*
 * Plays a fixed sequence of nine screen changes through the caller's table of drawing functions,
 * so that each drawing side gets the same input. After each change it reports the step and blocks
 * for a key, which lets the program at the other end take the changes one at a time. The order
 * matters, as later steps draw over what earlier ones left.
 */
#include "steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

char bench_letter(int x, int y) { return (char)('A' + (x + 3 * y) % 26); }
/* At (10, 5) the foreground is 1 + 7 % 6 = 2 and the background 6, giving 0x62. */
int bench_attribute(int x, int y) { return (1 + (x / 4 + y) % 6) | ((y + x / 10) % 8) << 4; }

static void wait_for_key(FILE *report, int step) {
    char byte;
    int tty = open("/dev/tty", O_RDONLY);
    fprintf(report, "step %d\n", step);
    /* Without the flush the line could stay in the buffer while the read below blocks. */
    fflush(report);
    if (tty >= 0) {
        if (read(tty, &byte, 1) < 0)
            byte = 0;
        close(tty);
    }
}

int steps_run(const struct bench_side *side, const char *path) {
    /* The whole screen but its last cell, whose write would scroll it. */
    static char text[bench_width * bench_height];
    static wchar_t wide[bench_wide_count + 1];
    FILE *report = fopen(path, "w");
    int i;
    if (report == NULL)
        return 2;
    for (i = 0; i < bench_width * bench_height - 1; ++i)
        text[i] = (char)('a' + i % 26);
    text[bench_width * bench_height - 1] = 0;
    side->fill();
    wait_for_key(report, 1);
    /* The mask drops the intensity bits 3 and 7, leaving 0x16. */
    side->put(10, 5, 'Z', 0x1E & 0x77);
    wait_for_key(report, 2);
    side->scroll_region(60, 15);
    wait_for_key(report, 3);
    side->delete_row(2);
    wait_for_key(report, 4);
    side->clear();
    wait_for_key(report, 5);
    side->write_text(text);
    wait_for_key(report, 6);
    /* A row of CJK ideographs over that text. */
    for (i = 0; i < bench_wide_count; ++i)
        wide[i] = (wchar_t)(0x4E00 + 37 * i);
    wide[bench_wide_count] = 0;
    side->write_wide(3, wide);
    wait_for_key(report, 7);
    /* A sentence of 44 characters over blanks, its spaces among them. */
    side->clear();
    wait_for_key(report, 8);
    side->write_at(0, 11, "The quick brown fox jumps over the lazy dog.");
    wait_for_key(report, 9);
    fprintf(report, "end\n");
    fclose(report);
    return 0;
}

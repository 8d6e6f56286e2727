/* The screen changes that scripts/bench measures, each drawn once by
 * this library and once by ncurses, on an 80 x 25 screen. A program of each
 * kind calls steps_run with its own drawing functions. */
#ifndef BENCH_STEPS_H
#define BENCH_STEPS_H

#include <wchar.h>

enum { bench_width = 80, bench_height = 25, bench_steps = 9, bench_wide_count = 40 };

/* The cell of the first step at (x, y), 0-based: a letter, and colours
 * 1 to 6 on 0 to 7, never attribute 7, which a terminal draws in its
 * default colours and ncurses in explicit ones. */
char bench_letter(int x, int y);
int bench_attribute(int x, int y);

/* What a drawing side gives. Attributes are the console's: foreground in
 * bits 0 to 2, background in bits 4 to 6. */
struct bench_side {
    void (*fill)(void);                               /* every cell as bench_letter */
    void (*put)(int x, int y, char c, int attribute); /* one cell */
    void (*scroll_region)(int width, int height);     /* the top-left region up a row */
    void (*delete_row)(int y);                        /* across the screen */
    void (*clear)(void);
    void (*write_text)(const char *text); /* from the top-left cell */
    /* bench_wide_count wide characters, each two cells, from the start of
     * row y: a whole row of them */
    void (*write_wide)(int y, const wchar_t *text);
    void (*write_at)(int x, int y, const char *text); /* from (x, y), 0-based */
};

/* Runs the steps; after each, writes "step N" to the report and waits for
 * a byte on the terminal. */
int steps_run(const struct bench_side *side, const char *report);

#endif

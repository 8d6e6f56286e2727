#include "curses_look.h"

#include <locale.h>

/* Windows keeps blue in bit 0 and red in bit 2; curses the other way round. */
static const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

/* A pair for each of 16 foregrounds and 8 backgrounds, numbered
 * 1 + fg + 16 * bg: A_NORMAL in the terminal's own colours, as attribute
 * 7; and each half on its own, as the library draws it: foreground 7 the
 * terminal's own foreground, background 0 its own background (-1), the
 * intense foregrounds colours 8 to 15. */
chtype bench_look(int attribute) {
    if (attribute == 7)
        return A_NORMAL;
    return COLOR_PAIR(1 + (attribute & 15) + 16 * ((attribute >> 4) & 7));
}

void bench_curses_start(void) {
    short fg, bg;
    setlocale(LC_ALL, ""); /* wide characters in the environment's locale */
    initscr();
    cbreak();
    noecho();
    start_color();
    use_default_colors();
    for (bg = 0; bg < 8; ++bg)
        for (fg = 0; fg < 16; ++fg)
            init_pair((short)(1 + fg + 16 * bg),
                      fg == 7 ? -1 : (short)(curses_colour[fg & 7] + (fg & 8)),
                      bg == 0 ? -1 : curses_colour[bg]);
}

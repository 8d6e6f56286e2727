/* The six steps with ncurses. usage: bench_ncurses REPORT */
#include <curses.h>

#include "steps.h"

/* Windows keeps blue in bit 0 and red in bit 2; curses the other way round. */
static const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

/* A pair for each foreground and background, numbered 1 + fg + 8 * bg. */
static chtype look(int attribute) {
    if (attribute == 7)
        return A_NORMAL;
    return COLOR_PAIR(1 + (attribute & 7) + 8 * ((attribute >> 4) & 7));
}

static void fill(void) {
    int x, y;
    for (y = 0; y < bench_height; ++y)
        for (x = 0; x < bench_width; ++x)
            mvaddch(y, x, (chtype)bench_letter(x, y) | look(bench_attribute(x, y)));
    refresh();
}

static void put(int x, int y, char c, int attribute) {
    mvaddch(y, x, (chtype)(unsigned char)c | look(attribute));
    refresh();
}

static void scroll_region(int width, int height) {
    int x, y;
    for (y = 0; y + 1 < height; ++y)
        for (x = 0; x < width; ++x) {
            chtype below = mvinch(y + 1, x); /* read first: mvaddch moves before it adds */
            mvaddch(y, x, below);
        }
    for (x = 0; x < width; ++x)
        mvaddch(height - 1, x, ' ');
    refresh();
}

static void delete_row(int y) {
    move(y, 0);
    deleteln();
    refresh();
}

static void clear_all(void) {
    clear();
    refresh();
}

static void write_text(const char *text) {
    mvaddstr(0, 0, text);
    refresh();
}

int main(int argc, char **argv) {
    const struct bench_side side = {fill, put, scroll_region, delete_row, clear_all, write_text};
    short fg, bg;
    int status;
    if (argc != 2)
        return 2;
    initscr();
    cbreak();
    noecho();
    start_color();
    /* A_NORMAL in the terminal's own colours, as attribute 7; and each half
     * on its own, as the library draws it: foreground 7 the terminal's own
     * foreground, background 0 its own background (-1). */
    use_default_colors();
    for (bg = 0; bg < 8; ++bg)
        for (fg = 0; fg < 8; ++fg)
            init_pair((short)(1 + fg + 8 * bg), fg == 7 ? -1 : curses_colour[fg],
                      bg == 0 ? -1 : curses_colour[bg]);
    status = steps_run(&side, argv[1]);
    endwin();
    return status;
}

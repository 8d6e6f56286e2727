/* The operations of calls.h with ncurses, each change drawn by refresh()
 * at once. usage: see calls.h */
#include <curses.h>

#include "calls.h"

static const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                       COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
static const char *const texts[2] = {"ABCDEFGHIJ", "abcdefghij"};
static chtype scratch[calls_width + 1];

/* A pair for each of 16 foregrounds and 8 backgrounds, numbered
 * 1 + fg + 16 * bg: foreground 7 and background 0 the terminal's own, and
 * the intense foregrounds colours 8 to 15, as the library draws them. */
static chtype look(int attribute) {
    if (attribute == 7)
        return A_NORMAL;
    return COLOR_PAIR(1 + (attribute & 15) + 16 * ((attribute >> 4) & 7));
}

static void nothing(int i) { (void)i; }

static void goto_text(int i) {
    mvaddstr(2, 4 + 20 * (i & 1), texts[(i >> 1) & 1]);
    refresh();
}

static void colour_text_setup(int i) {
    if (i % 8 == 0) {
        move(11, 0);
        refresh();
    }
}
static void colour_text(int i) {
    attrset(look((i / 8) & 1 ? 12 : 10));
    addstr(texts[(i / 8) & 1]);
    refresh();
}

static void one_cell(int i) {
    mvaddch(5, 10, (chtype)(i & 1 ? 'Z' : 'Y') | look(i & 1 ? 0x1E : 0x2C));
    refresh();
}

static void coloured_fill(int i) {
    attrset(A_NORMAL);
    bkgdset(look(i & 1 ? 0x17 : 0x47) | ' ');
    erase();
    refresh();
}

static void clear_setup(int i) {
    (void)i;
    bkgdset(' ');
    attrset(A_NORMAL);
    mvaddch(11, 39, 'x' | look(0x1E));
    refresh();
}
static void clear_screen(int i) {
    (void)i;
    erase();
    refresh();
}

static void draw_block(int v) {
    int x, y;
    for (y = 0; y < calls_height; ++y)
        for (x = 0; x < calls_width; ++x)
            mvaddch(y, x, (chtype)calls_letter(x, y, v) | look(calls_attribute(x, y, v)));
    refresh();
}
static void block(int i) { draw_block(i & 1); }

static void read_block(int i) {
    int y;
    (void)i;
    for (y = 0; y < calls_height; ++y)
        mvinchnstr(y, 0, scratch, calls_width);
}

static void screen_setup(int i) {
    if (i == 0)
        draw_block(0);
}

/* A rectangle copied as the console copies it: every source cell read
 * before any is written. */
static void copy(int left, int top, int width, int height, int to_left, int to_top) {
    static chtype cells[calls_width * calls_height];
    int x, y;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            cells[y * width + x] = mvinch(top + y, left + x);
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            mvaddch(to_top + y, to_left + x, cells[y * width + x]);
    refresh();
}

static void move_block(int i) { copy(40 * (i & 1), 0, 40, 10, 20, 11); }

static void lines(int i) {
    move(2, 0);
    if (i & 1)
        insertln();
    else
        deleteln();
    refresh();
}

static void scroll_region(int i) {
    if (i & 1)
        copy(0, 0, 60, 14, 0, 1);
    else
        copy(0, 1, 60, 14, 0, 0);
}

int main(int argc, char **argv) {
    const struct calls_op ops[calls_count] = {{calls_names[0], nothing, goto_text},
                                              {calls_names[1], colour_text_setup, colour_text},
                                              {calls_names[2], nothing, one_cell},
                                              {calls_names[3], nothing, coloured_fill},
                                              {calls_names[4], clear_setup, clear_screen},
                                              {calls_names[5], nothing, block},
                                              {calls_names[6], screen_setup, read_block},
                                              {calls_names[7], screen_setup, move_block},
                                              {calls_names[8], screen_setup, lines},
                                              {calls_names[9], screen_setup, scroll_region}};
    short fg, bg;
    int status;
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
    status = calls_run(ops, argc, argv);
    endwin();
    return status;
}

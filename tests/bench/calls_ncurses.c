/* The operations of calls.h with ncurses, each change drawn by refresh()
 * at once. usage: see calls.h */
#include "calls.h"
#include "curses_look.h"

static const char *const texts[2] = {"ABCDEFGHIJ", "abcdefghij"};
/* One element longer than a row, because mvinchnstr ends what it stores with a zero. */
static chtype scratch[calls_width + 1];

static void nothing(int i) { (void)i; }

static void goto_text(int i) {
    /* Curses takes the row first and counts from 0: column 5, row 3 of the console is (2, 4) here. */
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
    attrset(bench_look((i / 8) & 1 ? 12 : 10));
    addstr(texts[(i / 8) & 1]);
    refresh();
}

static void one_cell(int i) {
    mvaddch(5, 10, (chtype)(i & 1 ? 'Z' : 'Y') | bench_look(i & 1 ? 0x1E : 0x2C));
    refresh();
}

static void coloured_fill(int i) {
    attrset(A_NORMAL);
    /* bkgdset changes no cell by itself; the erase that follows fills the window with this
       coloured blank. */
    bkgdset(bench_look(i & 1 ? 0x17 : 0x47) | ' ');
    erase();
    refresh();
}

static void clear_setup(int i) {
    (void)i;
    /* Without the plain background, the erase in clear_screen would fill with the colour that
       coloured_fill set last. */
    bkgdset(' ');
    attrset(A_NORMAL);
    mvaddch(11, 39, 'x' | bench_look(0x1E));
    refresh();
}
static void clear_screen(int i) {
    (void)i;
    erase();
    refresh();
}

/* The bottom right cell is stored although mvaddch returns ERR there, having no next position
   without scrolling, so results are not checked. */
static void draw_block(int v) {
    int x, y;
    for (y = 0; y < calls_height; ++y)
        for (x = 0; x < calls_width; ++x)
            mvaddch(y, x, (chtype)calls_letter(x, y, v) | bench_look(calls_attribute(x, y, v)));
    refresh();
}
static void block(int i) { draw_block(i & 1); }

/* Reads the window that curses keeps in memory, not the terminal, so it needs no refresh; each row
   overwrites the last in scratch. */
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
    /* Room for a whole screen. Each chtype holds the character with its attributes and colour
       pair, so the copy keeps its look. */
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
    /* insertln and deleteln act on the cursor's row, so the move has to come first. */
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
    const struct calls_op ops[calls_count] = {
        {nothing, goto_text},         {colour_text_setup, colour_text}, {nothing, one_cell},
        {nothing, coloured_fill},     {clear_setup, clear_screen},      {nothing, block},
        {screen_setup, read_block},   {screen_setup, move_block},       {screen_setup, lines},
        {screen_setup, scroll_region}};
    int status;
    bench_curses_start();
    /* The status is held until endwin has given the terminal back its normal modes. */
    status = calls_run(ops, argc, argv);
    endwin();
    return status;
}

/* The steps with ncurses. usage: bench_ncurses REPORT */
#include "curses_look.h"

#include "steps.h"

static void fill(void) {
    int x, y;
    for (y = 0; y < bench_height; ++y)
        for (x = 0; x < bench_width; ++x)
            mvaddch(y, x, (chtype)bench_letter(x, y) | bench_look(bench_attribute(x, y)));
    /* mvaddch changes only the window in memory; refresh sends the differences. Each drawing
       function here ends with it, so that a step is on the terminal before the wait that follows. */
    refresh();
}

static void put(int x, int y, char c, int attribute) {
    mvaddch(y, x, (chtype)(unsigned char)c | bench_look(attribute));
    refresh();
}

static void scroll_region(int width, int height) {
    int x, y;
    /* Rows go from the top down, so each is read before the next pass overwrites it. mvinch gives
       the colours along with the character, so both move. */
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

static void write_at(int x, int y, const char *text) {
    mvaddstr(y, x, text);
    refresh();
}

static void write_wide(int y, const wchar_t *text) {
    mvaddwstr(y, 0, text);
    refresh();
}

int main(int argc, char **argv) {
    const struct bench_side side = {fill,      put,        scroll_region, delete_row,
                                    clear_all, write_text, write_wide,    write_at};
    int status;
    if (argc != 2)
        return 2;
    bench_curses_start();
    /* The status is held so that endwin gives the terminal back even when the report could not be
       opened. */
    status = steps_run(&side, argv[1]);
    endwin();
    return status;
}

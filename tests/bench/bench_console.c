/* The steps with this library. usage: bench_console REPORT */
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "steps.h"

/* Both loops go row by row, so the cell at (x, y) sits at y * 80 + x, the order in which the
   single block write takes the whole screen. */
static void fill(void) {
    static con_cell cells[bench_width * bench_height];
    int x, y;
    for (y = 0; y < bench_height; ++y)
        for (x = 0; x < bench_width; ++x) {
            cells[y * bench_width + x].character = (uint8_t)bench_letter(x, y);
            cells[y * bench_width + x].attribute = (uint8_t)bench_attribute(x, y);
        }
    con_write_block(1, 1, bench_width, bench_height, cells);
}

/* The steps count from 0 and the library from 1, so put(10, 5, ...) writes the block whose corners
   are both column 11, row 6. */
static void put(int x, int y, char c, int attribute) {
    con_cell cell;
    cell.character = (uint8_t)c;
    cell.attribute = (uint8_t)attribute;
    con_write_block(x + 1, y + 1, x + 1, y + 1, &cell);
}

/* Up one row: the rows below the first move, and the last is blanked in
 * attribute 7. */
static void scroll_region(int width, int height) {
    static con_cell blanks[bench_width];
    int x;
    /* For a region of 60 by 15, rows 2 to 15 land on rows 1 to 14, which leaves row 15 for the
       blanks. The width must not pass bench_width, the size of that array. */
    con_move_block(1, 2, width, height, 1, 1);
    for (x = 0; x < width; ++x) {
        blanks[x].character = ' ';
        blanks[x].attribute = 7;
    }
    con_write_block(1, height, width, height, blanks);
}

static void delete_row(int y) {
    con_goto(1, y + 1);
    con_delete_line();
}

static void write_text(const char *text) {
    con_goto(1, 1);
    con_write_string(text);
}

static void write_at(int x, int y, const char *text) {
    con_goto(x + 1, y + 1);
    con_write_string(text);
}

static void write_wide(int y, const wchar_t *text) {
    con_wchar units[bench_wide_count + 1];
    int i;
    /* The bound is inclusive so that the terminating 0 is copied too. */
    for (i = 0; i <= bench_wide_count; ++i)
        units[i] = (con_wchar)text[i];
    con_goto(1, y + 1);
    con_write_string_wide(units);
}

int main(int argc, char **argv) {
    /* The entries are positional and must keep the order of the fields in struct bench_side. */
    const struct bench_side side = {
        fill, put, scroll_region, delete_row, con_clear_screen, write_text, write_wide, write_at};
    struct termios quiet;
    int tty = open("/dev/tty", O_RDWR);
    if (argc != 2 || tty < 0)
        return 2;
    /* Keys between the steps are read, not echoed, as ncurses's cbreak and
     * noecho have them. */
    tcgetattr(tty, &quiet);
    quiet.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    tcsetattr(tty, TCSANOW, &quiet);
    /* The mode belongs to the terminal, not to this descriptor, so it still holds when the steps
       open /dev/tty themselves. */
    close(tty);
    return steps_run(&side, argv[1]);
}

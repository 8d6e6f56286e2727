/* The operations of calls.h with this library. usage: see calls.h */
#include "calls.h"
#include "console.h"

/* Filled once in main before calls_run, since block and screen_setup only copy from it. */
static con_cell blocks[2][calls_width * calls_height];
static con_cell scratch[calls_width * calls_height];
static const char *const texts[2] = {"ABCDEFGHIJ", "abcdefghij"};

static void nothing(int i) { (void)i; }

/* Bit 0 of i picks column 5 or 25 and bit 1 the text, so i = 0 and i = 2 write to the same place
   but with different letters. */
static void goto_text(int i) {
    con_goto(5 + 20 * (i & 1), 3);
    con_write_string(texts[(i >> 1) & 1]);
}

/* Eight strings a row, from column 1 of row 12 on, each pass of the row
 * in the other colour and text. */
static void colour_text_setup(int i) {
    /* Eight strings of ten characters fill the 80 columns, so each ninth call has to go back to
       column 1 or it would no longer overwrite the same row. */
    if (i % 8 == 0)
        con_goto(1, 12);
}
static void colour_text(int i) {
    con_set_foreground((i / 8) & 1 ? 12 : 10);
    con_write_string(texts[(i / 8) & 1]);
}

static void one_cell(int i) {
    con_cell cell;
    cell.character = (uint8_t)(i & 1 ? 'Z' : 'Y');
    cell.attribute = (uint8_t)(i & 1 ? 0x1E : 0x2C);
    con_write_block(11, 6, 11, 6, &cell);
}

static void coloured_fill(int i) {
    con_set_background(i & 1 ? 1 : 4);
    con_clear_screen();
}

/* The single x gives every clear something to remove, and the normal attribute drops the
   background that coloured_fill leaves set. */
static void clear_setup(int i) {
    con_cell cell = {'x', 0x1E};
    (void)i;
    con_normal_attribute();
    con_write_block(40, 12, 40, 12, &cell);
}

static void clear_screen(int i) {
    (void)i;
    con_clear_screen();
}

static void block(int i) { con_write_block(1, 1, calls_width, calls_height, blocks[i & 1]); }

static void read_block(int i) {
    (void)i;
    con_read_block(1, 1, calls_width, calls_height, scratch);
}

/* Drawn for repetition 0 alone: later repetitions start from what the change before them left. */
static void screen_setup(int i) {
    if (i == 0)
        con_write_block(1, 1, calls_width, calls_height, blocks[0]);
}

/* From the left or the right half of the top rows, which differ. */
static void move_block(int i) {
    con_move_block(1 + 40 * (i & 1), 1, 40 + 40 * (i & 1), 10, 21, 12);
}

/* Deleting row 3 and then inserting there puts rows 4 to 25 back where they were, with row 3 left
   empty. */
static void lines(int i) {
    con_goto(1, 3);
    if (i & 1)
        con_insert_line();
    else
        con_delete_line();
}

/* Even i moves rows 2 to 15 up one, odd i moves rows 1 to 14 down again; source and destination
   share 13 rows. */
static void scroll_region(int i) {
    if (i & 1)
        con_move_block(1, 1, 60, 14, 1, 2);
    else
        con_move_block(1, 2, 60, 15, 1, 1);
}

int main(int argc, char **argv) {
    /* The position here is the INDEX of --only and --setup, so the order has to match the table in
       calls_ncurses.c. */
    const struct calls_op ops[calls_count] = {
        {nothing, goto_text},         {colour_text_setup, colour_text}, {nothing, one_cell},
        {nothing, coloured_fill},     {clear_setup, clear_screen},      {nothing, block},
        {screen_setup, read_block},   {screen_setup, move_block},       {screen_setup, lines},
        {screen_setup, scroll_region}};
    int x, y, v;
    for (v = 0; v < 2; ++v)
        for (y = 0; y < calls_height; ++y)
            for (x = 0; x < calls_width; ++x) {
                blocks[v][y * calls_width + x].character = (uint8_t)calls_letter(x, y, v);
                blocks[v][y * calls_width + x].attribute = (uint8_t)calls_attribute(x, y, v);
            }
    con_reset();
    return calls_run(ops, argc, argv);
}

/* A tour of the console library, in C: every group of operations once.
 *
 * It clears the console, draws a title and a list, deletes, inserts and
 * copies lines, opens a small pop-up that asks for a PIN without showing it,
 * puts back what the pop-up covered, and says what it read. */
#include <stdio.h>
#include <string.h>

#include "console.h"

enum { yellow = 14, blue = 1, white_on_red = 0x4F };

/* The pop-up: 24 x 5 cells from column 20, row 10. */
enum { pop_left = 20, pop_top = 10, pop_right = 43, pop_bottom = 14 };
enum { pop_width = pop_right - pop_left + 1, pop_height = pop_bottom - pop_top + 1 };

/* A frame of '+', '-' and '|' in one attribute, built as narrow cells and
 * written in one call. */
static void draw_popup(void) {
    con_cell cells[pop_width * pop_height];
    int x, y;
    for (y = 0; y < pop_height; ++y)
        for (x = 0; x < pop_width; ++x) {
            int edge_x = x == 0 || x == pop_width - 1, edge_y = y == 0 || y == pop_height - 1;
            con_cell *cell = &cells[y * pop_width + x];
            cell->character = edge_x && edge_y ? '+' : edge_y ? '-' : edge_x ? '|' : ' ';
            cell->attribute = white_on_red;
        }
    con_write_block(pop_left, pop_top, pop_right, pop_bottom, cells);
}

int main(void) {
    con_text_info info;
    con_cell under_popup[pop_width * pop_height];
    char line[80];
    const char *pin;
    int row;

    /* Clearing, colours and the state record. */
    con_reset();
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_set_foreground(yellow);
    con_set_background(blue);
    con_write_string(" The console library ");
    con_clear_to_line_end(); /* the rest of the title row in the same colours */
    con_normal_attribute();
    con_get_text_info(&info); /* sizes and positions, each cut to 8 bits */
    snprintf(line, sizeof line, "Screen %d x %d; the title ends at column %d.", info.screen_width,
             info.screen_height, info.cursor_x - 1);
    con_goto(1, 2);
    con_write_string(line);

    /* Lines: write five, delete the second, insert a blank above the first. */
    for (row = 1; row <= 5; ++row) {
        snprintf(line, sizeof line, "line %d", row);
        con_goto(3, 3 + row);
        con_write_string(line);
    }
    con_goto(1, 5);
    con_delete_line(); /* "line 2" goes, the rows below move up */
    con_goto(1, 4);
    con_insert_line(); /* "line 1" moves down to row 5 */

    /* Blocks: copy the list to the right, and save what the pop-up covers. */
    con_move_block(3, 4, 10, 8, 30, 4);
    con_read_block(pop_left, pop_top, pop_right, pop_bottom, under_popup);
    draw_popup();

    /* Hidden input in the pop-up, with a solid cursor. */
    con_set_attribute(white_on_red);
    con_goto(pop_left + 2, pop_top + 2);
    con_set_cursor_shape(CON_CURSOR_SOLID);
    pin = con_read_hidden("PIN: ");
    con_set_cursor_shape(CON_CURSOR_NORMAL);
    con_normal_attribute();

    /* Put back what the pop-up covered, and report. */
    con_write_block(pop_left, pop_top, pop_right, pop_bottom, under_popup);
    snprintf(line, sizeof line, "You typed %d keys.", (int)strlen(pin));
    con_goto(1, 16);
    con_write_string(line);
    con_write_string("\r\n");
    return 0;
}

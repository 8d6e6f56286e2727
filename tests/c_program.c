/* The library from a C program: the header compiles as C, the records are
 * plain, and the library links without a C++ runtime. Without a console
 * every operation gives its neutral value, which this program checks. */
#include <stdio.h>
#include <string.h>

#include "console.h"

int main(void) {
    con_text_info info;
    con_cell cell = {'A', 0x1E};
    CHAR_INFO wide;
    int failures = 0;

    memset(&info, 0x5A, sizeof info);
    con_goto(3, 4);
    con_set_foreground(12);
    con_set_cursor_shape(CON_CURSOR_NORMAL);
    con_clear_screen();
    con_get_text_info(&info);
    con_write_string("text");
    failures += con_cursor_column() != 1 || con_cursor_row() != 1;
    failures += info.cursor_x != 0x5A;
    failures += con_write_block(1, 1, 1, 1, &cell) != 0;
    failures += con_read_block_wide(1, 1, 1, 1, &wide) != 0;
    failures += con_read_hidden("Password: ")[0] != 0;
    failures += sizeof(con_text_info) != 11 || sizeof(con_cell) != 2;
    if (failures)
        printf("%d failures\n", failures);
    return failures != 0;
}

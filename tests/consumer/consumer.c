/* Writes with the library and reads back what it wrote: exit status 0 when
 * the console holds it, 1 when it does not. */
#include <stdio.h>
#include <string.h>

#include "console.h"

/* A name that all of <windows.h> would take for itself: console.h must not
 * bring that in. */
static int interface = 2;

int main(void) {
    const char text[] = "pkg";
    enum { length = sizeof text - 1 };
    const unsigned char colour = 0x1E; /* yellow on blue */
    con_cell cells[length];
    int i;

    con_goto(5, 3);
    con_set_attribute(colour);
    con_write_string(text);
    memset(cells, 0, sizeof cells);
    if (!con_read_block(5, 3, 7, 3, cells)) {
        printf("consumer: the block could not be read\n");
        return 1;
    }
    for (i = 0; i < length; ++i)
        if (cells[i].character != (unsigned char)text[i] || cells[i].attribute != colour) {
            printf("consumer: cell %d holds %02X in %02X\n", i, cells[i].character,
                   cells[i].attribute);
            return 1;
        }
    if (con_cursor_column() != 8 || con_cursor_row() != 3) {
        printf("consumer: the cursor is at %d, %d\n", con_cursor_column(), con_cursor_row());
        return 1;
    }
    printf("consumer: ok\n");
    (void)interface;
    return 0;
}

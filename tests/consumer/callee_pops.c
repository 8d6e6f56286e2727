/* Built with -mrtd, the callee-pops default, under which every function that
 * the program declares without a convention of its own pops its arguments:
 * the library's functions, which the header declares __cdecl, must still be
 * called as cdecl. 600,000 calls of a function that makes no console call
 * would leak 2.4 MB of stack, more than the program has, were they not. */
#include <stdio.h>

#include "console.h"

int __cdecl main(void) {
    long i;
    for (i = 0; i < 600000; ++i)
        con_set_cursor_shape(99);
    con_goto(5, 3);
    if (con_cursor_column() != 5 || con_cursor_row() != 3) {
        printf("consumer: the cursor is at %d, %d\n", con_cursor_column(), con_cursor_row());
        return 1;
    }
    printf("consumer: ok\n");
    return 0;
}

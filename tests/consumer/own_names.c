/* A program with names of its own that Windows also has, which the library
 * must not take from it: its types and constants in the header, and its
 * functions in the library. Exit status 0 and "consumer: ok" when it builds,
 * links and the library still works. */
#include <stdio.h>

typedef unsigned char BOOL;
typedef unsigned long DWORD;
typedef struct own_handle *HANDLE;
#define TRUE 2

DWORD GetTickCount(void) { return 42; }
HANDLE CreateFileA(const char *name) {
    (void)name;
    return NULL;
}

#include "console.h"

int main(void) {
    BOOL yes = TRUE;
    con_cell cell = {0, 0};
    con_goto(2, 2);
    con_write_string("x");
    if (GetTickCount() != 42 || CreateFileA("CONOUT$") != NULL || yes != 2) {
        printf("consumer: its own names were not its own\n");
        return 1;
    }
    if (!con_read_block(2, 2, 2, 2, &cell) || cell.character != 'x') {
        printf("consumer: the library did not write its cell\n");
        return 1;
    }
    printf("consumer: ok\n");
    return 0;
}

/*
 * Converts between the platform's 0-based cursor position and the interface's 1-based columns and
 * rows, with a separate console query or move per call.
 */
#include "internal.h"

int con_cursor_column(void) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!con_get_screen_info(&info))
        return 1;
    return info.dwCursorPosition.X + 1;
}

int con_cursor_row(void) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!con_get_screen_info(&info))
        return 1;
    return info.dwCursorPosition.Y + 1;
}

void con_goto(int column, int row) {
    /* Not range-checked: the console refuses a cell outside the buffer. */
    COORD position = {con_platform_coordinate(column), con_platform_coordinate(row)};
    // Column 0 arrives here as -1, which the console refuses.
    con_on_screen([position](HANDLE console) { SetConsoleCursorPosition(console, position); });
}

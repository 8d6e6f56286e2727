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
    HANDLE console = con_open_device(con_output_device);
    if (console == INVALID_HANDLE_VALUE)
        return;
    COORD position;
    position.X = con_platform_coordinate(column);
    position.Y = con_platform_coordinate(row);
    SetConsoleCursorPosition(console, position);
    CloseHandle(console);
}

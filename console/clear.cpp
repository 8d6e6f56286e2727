#include "internal.h"

void con_blank_run(HANDLE console, WORD attribute, DWORD count, COORD start) {
    DWORD filled; /* never read: a short fill is not retried */
    FillConsoleOutputCharacterA(console, ' ', count, start, &filled);
    FillConsoleOutputAttribute(console, attribute, count, start, &filled);
}

void con_clear_to_line_end(void) {
    con_on_screen_state([](HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO &info) {
        /* To the end of the buffer's row, not the window's. */
        DWORD count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
        con_blank_run(console, info.wAttributes, count, info.dwCursorPosition);
    });
}

void con_clear_screen(void) {
    con_on_screen_state<con_reads::all_but_cursor>(
        [](HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO &info) {
            const COORD top_left = {0, 0};
            /* One run over the whole buffer, the rows outside the window too. */
            DWORD count = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
            con_blank_run(console, info.wAttributes, count, top_left);
            SetConsoleCursorPosition(console, top_left);
        });
}

void con_reset(void) {
    con_normal_attribute();
    con_clear_screen(); /* reads the attribute just set */
    con_set_cursor_shape(CON_CURSOR_NORMAL);
}

#include "internal.h"

namespace {

enum class direction { delete_line, insert_line };

/* Moves the window's columns of the rows from the cursor's row to the
 * window's bottom row one row up or down with a single scroll, filling what
 * is uncovered with blanks in the current attribute. */
void shift_lines(direction way) {
    HANDLE console = con_open_device(con_output_device);
    if (console == INVALID_HANDLE_VALUE)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console, &info)) {
        const SMALL_RECT &window = info.srWindow;
        SHORT row = info.dwCursorPosition.Y;
        SHORT next_row = con_short(row + 1);
        CHAR_INFO fill;
        fill.Char.UnicodeChar = ' '; /* the space in both widths */
        fill.Attributes = info.wAttributes;

        SMALL_RECT moved = {window.Left, row, window.Right, window.Bottom};
        COORD destination = {window.Left, next_row};
        if (way == direction::delete_line) {
            moved.Top = next_row;
            destination.Y = row;
        }
        if (way == direction::delete_line && row == window.Bottom) {
            /* Nothing lies below the bottom row to move up into it; the row
             * still has to go, so it is blanked. */
            DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
            COORD start = {window.Left, row};
            con_blank_run(console, info.wAttributes, width, start);
        } else {
            ScrollConsoleScreenBufferA(console, &moved, nullptr, destination, &fill);
        }
    }
    CloseHandle(console);
}

} // namespace

void con_delete_line(void) { shift_lines(direction::delete_line); }
void con_insert_line(void) { shift_lines(direction::insert_line); }

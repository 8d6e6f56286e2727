#include "internal.h"

namespace {

enum class direction { delete_line, insert_line };

/* Moves the window's columns of the rows from the cursor's row to the
 * window's bottom row one row up or down with a single scroll, filling what
 * is uncovered with blanks in the current attribute. The window's top row
 * plays no part: a cursor above the window moves rows above it too, and one
 * below the window gives an empty rectangle, which moves nothing. */
void shift_lines(direction way) {
    con_on_screen_state([way](HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO &info) {
        const SMALL_RECT &window = info.srWindow;
        SHORT row = info.dwCursorPosition.Y;
        SHORT next_row = con_short(row + 1);
        if (way == direction::delete_line && row == window.Bottom) {
            /* Nothing lies below the bottom row to move up into it; the row
             * still goes, so it is blanked. */
            DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
            con_blank_run(console, info.wAttributes, width, COORD{window.Left, row});
            return;
        }
        CHAR_INFO fill;
        fill.Char.UnicodeChar = 0;
        fill.Char.AsciiChar = ' '; /* what the narrow call reads, on either byte order */
        fill.Attributes = info.wAttributes;
        SMALL_RECT moved = {window.Left, row, window.Right, window.Bottom};
        COORD destination = {window.Left, next_row};
        if (way == direction::delete_line) {
            moved.Top = next_row;
            destination.Y = row;
        }
        ScrollConsoleScreenBufferA(console, &moved, nullptr, destination, &fill);
    });
}

} // namespace

void con_delete_line(void) { shift_lines(direction::delete_line); }
void con_insert_line(void) { shift_lines(direction::insert_line); }

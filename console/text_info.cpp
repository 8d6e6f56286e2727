#include "internal.h"

namespace {

const uint8_t record_normal_attribute = 7; /* what con_normal_attribute sets */
const uint8_t text_mode = 3;               /* the colour text mode of 80-column consoles */

/* Each record field holds the low 8 bits of its value. */
uint8_t low_byte(int value) { return static_cast<uint8_t>(value); }

struct cursor_look {
    DWORD size; /* percent of the character cell */
    BOOL visible;
};

/* Indexed by CON_CURSOR_HIDDEN, CON_CURSOR_SOLID, CON_CURSOR_NORMAL. Hiding
 * also sets the normal size, so that showing the cursor again by any means
 * brings back the normal cursor. */
const cursor_look cursor_looks[] = {{10, FALSE}, {99, TRUE}, {10, TRUE}};

} // namespace

void con_get_text_info(con_text_info *record) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (record == nullptr || !con_get_screen_info(&info))
        return;
    record->win_left = low_byte(info.srWindow.Left + 1);
    record->win_top = low_byte(info.srWindow.Top + 1);
    record->win_right = low_byte(info.srWindow.Right + 1);
    record->win_bottom = low_byte(info.srWindow.Bottom + 1);
    record->attribute = low_byte(info.wAttributes);
    record->normal_attribute = record_normal_attribute;
    record->mode = text_mode;
    record->screen_height = low_byte(info.dwSize.Y);
    record->screen_width = low_byte(info.dwSize.X);
    record->cursor_x = low_byte(info.dwCursorPosition.X + 1);
    record->cursor_y = low_byte(info.dwCursorPosition.Y + 1);
}

void con_set_cursor_shape(int shape) {
    if (shape < CON_CURSOR_HIDDEN || shape > CON_CURSOR_NORMAL)
        return;
    CONSOLE_CURSOR_INFO cursor;
    cursor.dwSize = cursor_looks[shape].size;
    cursor.bVisible = cursor_looks[shape].visible;
    con_on_screen([&cursor](HANDLE console) { SetConsoleCursorInfo(console, &cursor); });
}

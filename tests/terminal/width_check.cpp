/* The width table against a real terminal's: every BMP unit that the
 * platform draws as itself must take exactly one cell.
 *
 *   width_check vterm   writes each such unit to libvterm at the start of a
 *                       row and checks that the cursor moved one cell;
 *                       prints how many were checked, and every one that
 *                       moved it otherwise, and fails then
 *   width_check list    prints each such unit as four hexadecimal digits,
 *                       one a line, for a check in another terminal */
#include <stdio.h>
#include <string.h>

#include <vterm.h>

#include "bytes.h"

using con::terminal::one_cell;

namespace {

const unsigned bmp = 0x10000;

size_t utf8(unsigned unit, char *out) {
    if (unit < 0x80) {
        out[0] = char(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = char(0xC0 | (unit >> 6));
        out[1] = char(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (unit >> 12));
    out[1] = char(0x80 | ((unit >> 6) & 0x3F));
    out[2] = char(0x80 | (unit & 0x3F));
    return 3;
}

int against_vterm() {
    VTerm *vt = vterm_new(4, 20);
    vterm_set_utf8(vt, 1);
    VTermState *state = vterm_obtain_state(vt);
    vterm_state_reset(state, 1);
    unsigned checked = 0, wrong = 0;
    for (unsigned unit = 0; unit < bmp; ++unit) {
        if (!one_cell(WCHAR(unit)))
            continue;
        char bytes[8] = "\r";
        size_t length = 1 + utf8(unit, bytes + 1);
        vterm_input_write(vt, bytes, length);
        VTermPos at;
        vterm_state_get_cursorpos(state, &at);
        ++checked;
        if (at.col != 1) {
            printf("U+%04X moves the cursor %d cells\n", unit, at.col);
            ++wrong;
        }
        vterm_input_write(vt, "\r\x1b[K", 4);
    }
    vterm_free(vt);
    printf("%u units drawn as themselves, %u of them not one cell in libvterm\n", checked, wrong);
    return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "vterm") == 0)
        return against_vterm();
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (unsigned unit = 0; unit < bmp; ++unit)
            if (one_cell(WCHAR(unit)))
                printf("%04X\n", unit);
        return 0;
    }
    fprintf(stderr, "usage: width_check vterm|list\n");
    return 2;
}

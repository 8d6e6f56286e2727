/* The width table against a real terminal's: every BMP unit that the
 * platform draws as itself must take exactly one cell.
 *
 *   width_check vterm   writes each such unit to libvterm at the start of a
 *                       row and checks that the cursor moved one cell;
 *                       prints how many were checked, and every one that
 *                       moved it otherwise, and fails then
 *   width_check list    prints each such unit as four hexadecimal digits,
 *                       one a line, for a check in another terminal
 *   width_check wide    the same for the units that the platform keeps in
 *                       two cells, which vterm checks move its cursor two
 *   width_check measure prints every BMP unit, controls and surrogates
 *                       aside, that moves libvterm's cursor other than one
 *                       cell, with the cells it moved, for scripts/widths */
#include <stdio.h>
#include <string.h>

#include <vterm.h>

#include "bytes.h"
#include "screen.h"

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

/* libvterm, for writing one unit at a time at a row's start. */
struct vterm_row {
    VTerm *vt = vterm_new(4, 20);
    VTermState *state = vterm_obtain_state(vt);
    vterm_row() {
        vterm_set_utf8(vt, 1);
        vterm_state_reset(state, 1);
    }
    ~vterm_row() { vterm_free(vt); }

    /* The cells that the cursor moves when unit is written. */
    int cells(unsigned unit) {
        char bytes[8] = "\r";
        size_t length = 1 + utf8(unit, bytes + 1);
        vterm_input_write(vt, bytes, length);
        VTermPos at;
        vterm_state_get_cursorpos(state, &at);
        vterm_input_write(vt, "\r\x1b[K", 4);
        return at.col;
    }
};

int against_vterm() {
    vterm_row row;
    unsigned checked = 0, wrong = 0;
    unsigned wide = 0, wrong_wide = 0;
    for (unsigned unit = 0; unit < bmp; ++unit) {
        int want = one_cell(WCHAR(unit)) ? 1 : con::screen::two_cells(WCHAR(unit)) ? 2 : 0;
        if (want == 0)
            continue;
        ++(want == 1 ? checked : wide);
        int cells = row.cells(unit);
        if (cells != want) {
            printf("U+%04X moves the cursor %d cells, not %d\n", unit, cells, want);
            ++(want == 1 ? wrong : wrong_wide);
        }
    }
    printf("%u units drawn as themselves, %u of them not one cell in libvterm\n", checked, wrong);
    printf("%u wide units, %u of them not two cells in libvterm\n", wide, wrong_wide);
    wrong += wrong_wide;
    return wrong == 0 ? 0 : 1;
}

void measure() {
    const unsigned first_printable = 0x20, delete_key = 0x7F, last_c1 = 0x9F;
    const unsigned first_surrogate = 0xD800, last_surrogate = 0xDFFF;
    vterm_row row;
    for (unsigned unit = first_printable; unit < bmp; ++unit) {
        if ((unit >= delete_key && unit <= last_c1) ||
            (unit >= first_surrogate && unit <= last_surrogate))
            continue;
        int cells = row.cells(unit);
        if (cells != 1)
            printf("%04X %d\n", unit, cells);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "vterm") == 0)
        return against_vterm();
    if (argc == 2 && strcmp(argv[1], "measure") == 0) {
        measure();
        return 0;
    }
    bool wide = argc == 2 && strcmp(argv[1], "wide") == 0;
    if (wide || (argc == 2 && strcmp(argv[1], "list") == 0)) {
        for (unsigned unit = 0; unit < bmp; ++unit)
            if (wide ? con::screen::two_cells(WCHAR(unit)) : one_cell(WCHAR(unit)))
                printf("%04X\n", unit);
        return 0;
    }
    fprintf(stderr, "usage: width_check vterm|list|wide|measure\n");
    return 2;
}

/* The screen buffer of a console as the host platforms keep it in memory:
 * its cells, cursor, current attribute, window and cursor shape, and the
 * effects that the platform's screen functions promise on them. The
 * simulated console is this model alone; the terminal platform draws it.
 *
 * Positions are the platform's: 0-based from the buffer's top-left cell. The
 * model uses no C++ runtime, so that C programs link the terminal platform
 * with the C compiler alone. */
#ifndef SCREEN_H
#define SCREEN_H

#include <stddef.h>

#include "console_platform.h"

namespace con {
namespace screen {

struct buffer {
    int width = 0, height = 0;
    CHAR_INFO *cells = nullptr; /* row by row */
    COORD cursor{};
    WORD attribute = 7;
    SMALL_RECT window{};
    CONSOLE_CURSOR_INFO cursor_info{};
    /* How often output has scrolled the whole buffer up one row, for a
     * platform that shows the same scroll. */
    unsigned long scrolls = 0;
    /* For a platform that draws only what was set: one flag a cell, nonzero
     * once a screen function has stored into it. Flags move with the cells
     * that a scroll moves. None unless track_set() asked for them. */
    unsigned char *set = nullptr;
    /* With those flags, one a row: nonzero once a screen function may have
     * stored into a cell of the row. Kept for the platform, which clears
     * them; a whole-buffer scroll moves them with the rows. */
    unsigned char *rows_changed = nullptr;
    /* Whether characters of ambiguous width take two cells, as in a
     * terminal set to draw them so; set by the platform. */
    bool ambiguous_wide = false;
};

/* The attribute bits that mark the two cells of a wide character, as the
 * console keeps it: the leading cell and the trailing cell, each with the
 * character itself. */
const WORD leading_cell = 0x0100;  /* COMMON_LVB_LEADING_BYTE */
const WORD trailing_cell = 0x0200; /* COMMON_LVB_TRAILING_BYTE */
const WORD cell_halves = leading_cell | trailing_cell;

/* From Unicode's data (widths.cpp, which scripts/widths writes): true for
 * the units that terminals draw two cells wide, and for those of
 * ambiguous width, which terminals draw in one cell or two as the user
 * sets them. */
bool two_cells(WCHAR unit);
bool ambiguous(WCHAR unit);

/* The most columns and rows that a buffer has: what the console's 16-bit
 * coordinates address. */
const int max_side = 0x7FFF;

/* A fresh buffer of width x height cells, each a space in attribute 7, the
 * cursor at (0, 0), the window over the top-left window_width x
 * window_height cells at most, the cursor info 25% visible. False, with the
 * buffer emptied, when the cells cannot be had or a side is past max_side. */
bool make(buffer &b, int width, int height, int window_width, int window_height);
void release(buffer &b);

/* Starts keeping the flags of cells set and of rows changed, all clear.
 * False when they cannot be had. */
bool track_set(buffer &b);

bool inside(const buffer &b, int x, int y);
CHAR_INFO &at(buffer &b, int x, int y);

/* Whether a unit takes two cells in this buffer. */
bool wide(const buffer &b, WCHAR unit);

/* Which half of a wide character a cell is. The two cells of one are a
 * leading cell and the trailing cell right of it in the same row, which
 * hold the same wide unit and the same attribute but for those two bits.
 * Any other cell is whole (none), whatever bits it carries: a cell that
 * says it is a half and has no such partner stands for one cell. */
enum class half { none, leading, trailing };
bool pair(const buffer &b, const CHAR_INFO &leading, const CHAR_INFO &trailing);
half half_at(const buffer &b, int x, int y);

/* The same for cell i, counted from the buffer's first. A cell without
 * either bit is whole, which needs no look at its neighbours. */
inline half half_of(const buffer &b, size_t i) {
    if ((b.cells[i].Attributes & cell_halves) == 0)
        return half::none;
    return half_at(b, static_cast<int>(i % b.width), static_cast<int>(i / b.width));
}

/* The 8-bit character of the console's code page for a cell's unit, which
 * is Latin-1: units beyond it read as '?'. */
CHAR to_narrow(WCHAR unit);
WCHAR from_narrow(CHAR c);

/* The units below ascii_end are ASCII, which the narrow set of every host
 * platform holds as the same bytes. */
const WCHAR ascii_end = 0x80;

/* The screen functions' effects, with their results. A cursor moved outside
 * the window, by a cursor move or by output, moves the window by as little
 * as shows it.
 *
 * Wide characters: text output that stores into one half of a wide
 * character leaves a space in the other half, in its attribute without the
 * half bits. A character fill clears those bits from the halves it fills,
 * and an attribute fill keeps them there. Fills, block writes and scrolls
 * change no cell outside their own, so that a half whose partner they
 * replace, or that comes without its partner, stays as it is and stands
 * for one cell (see half), until a partner is put back beside it. */
BOOL set_cursor(buffer &b, COORD position);
void show_cursor(buffer &b);
BOOL set_cursor_info(buffer &b, const CONSOLE_CURSOR_INFO *info);
BOOL fill_characters(buffer &b, WCHAR unit, DWORD length, COORD start, LPDWORD written);
BOOL fill_attributes(buffer &b, WORD attribute, DWORD length, COORD start, LPDWORD written);
BOOL scroll(buffer &b, const SMALL_RECT *scroll, const SMALL_RECT *clip, COORD destination,
            const CHAR_INFO *fill);
/* A block read gives each cell's unit, or with narrow each as narrow's byte
 * for it in a narrow record; narrow is asked only about units from
 * ascii_end on. */
BOOL read_cells(buffer &b, CHAR_INFO *cells, COORD size, COORD origin, SMALL_RECT *region,
                CHAR (*narrow)(WCHAR unit));
BOOL write_cells(buffer &b, const CHAR_INFO *cells, COORD size, COORD origin, SMALL_RECT *region,
                 bool narrow);
/* A block call on a handle that is no console's: it fails, and the region
 * comes back as the arguments alone decide, cut to what the array holds
 * from its origin when they are accepted. */
BOOL refuse_cells(COORD size, COORD origin, SMALL_RECT *region, bool reading);

/* The units of a zero-terminated text, 0 for a null address: lstrlenA's
 * and lstrlenW's answer. */
template <typename Unit> int length(const Unit *text) {
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

/* Text at the cursor, with the processed output the console starts with:
 * carriage return, line feed and backspace move the cursor, a tab writes
 * spaces in the current attribute to the next of the stops every 8 columns
 * (to the row's end at most), the bell stores nothing, the cursor wraps
 * at the buffer's right edge, and a line feed on the last row scrolls the
 * whole buffer up, the new row blank in the current attribute. Then the
 * window moves to show the cursor. 8-bit text is of the console's code
 * page. A wide character takes two cells, its leading and its trailing
 * cell, and moves the cursor two columns; one that the cursor's row has no
 * room for in the last column leaves a space there in the current
 * attribute and goes to the next row's start. In a buffer one column wide
 * it takes its one cell. */
void write(buffer &b, const unsigned char *bytes, size_t length);
void write(buffer &b, const WCHAR *units, size_t length);

} // namespace screen
} // namespace con

/* The model's short name, for the platforms that use it. */
namespace screen = con::screen;

#endif

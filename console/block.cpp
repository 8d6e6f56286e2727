#include <stdint.h>
#include <string.h>

#include "internal.h"

static_assert(sizeof(con_cell) == 2, "a narrow cell is two bytes");
static_assert(sizeof(CHAR_INFO) == 4, "a platform cell is four bytes");

namespace {

const int16_t largest_side = INT16_MAX; /* the platform's cell-buffer sizes are 16-bit */

/* What the platform's block calls are given for a block: the cell buffer's
 * size, its origin (0, 0), and the screen rectangle. The rectangle reaches
 * one column and one row beyond the block; the platform transfers only cells
 * with a counterpart in the cell buffer, so exactly the block moves. */
struct block_view {
    COORD size;
    COORD origin;
    SMALL_RECT screen;
    size_t cells;
};

/* False for a block with no cells, or one whose sides the platform's 16-bit
 * size cannot hold; then no transfer is attempted. Edges are widened to 64
 * bits so that no subtraction can overflow, and the cell count of an
 * accepted block, at most 32767 squared, cannot wrap a 32-bit size. */
bool view_block(long long left, long long top, long long right, long long bottom,
                block_view *view) {
    long long width = right - left + 1;
    long long height = bottom - top + 1;
    if (width < 1 || height < 1 || width > largest_side || height > largest_side)
        return false;
    view->size.X = static_cast<SHORT>(width);
    view->size.Y = static_cast<SHORT>(height);
    view->origin.X = 0;
    view->origin.Y = 0;
    view->screen.Left = con_edge(left - 1);
    view->screen.Top = con_edge(top - 1);
    view->screen.Right = con_edge(right);
    view->screen.Bottom = con_edge(bottom);
    view->cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    return true;
}

CHAR_INFO *take_cells(const block_view &view) {
    return static_cast<CHAR_INFO *>(con_allocate(view.cells * sizeof(CHAR_INFO)));
}

/* A narrow cell in a platform record: the character in the first byte of the
 * character field, the attribute with bits 8 to 15 clear. */
void widen(const con_cell *from, CHAR_INFO *to, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        to[i].Char.UnicodeChar = 0;
        to[i].Char.AsciiChar = static_cast<CHAR>(from[i].character);
        to[i].Attributes = from[i].attribute;
    }
}

/* The narrow cells of two records side by side: each the first byte of its
 * record's character field and the attribute's low 8 bits. The records are
 * read as one 64-bit word of the host's byte order, in which a record's 32
 * bits hold the character field's first byte at bits 0 to 7 and the
 * attribute's low byte at 16 to 23 on a little-endian host, at 24 to 31 and
 * 0 to 7 on a big-endian one. */
void narrow_pair(const CHAR_INFO *records, con_cell *to) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const int second_byte_shift = 16; /* the character's, to the cell's second byte */
#else
    const int second_byte_shift = 8; /* the attribute's */
#endif
    static_assert(sizeof(CHAR_INFO) == 4, "two records fill 64 bits");
    uint64_t pair;
    memcpy(&pair, records, sizeof pair);
    /* Each record's cell in its low 16 bits, then both cells together. */
    pair = (pair & 0x000000ff000000ffu) | (pair >> second_byte_shift & 0x0000ff000000ff00u);
    uint32_t cells = static_cast<uint32_t>(pair | pair >> 16);
    memcpy(to, &cells, sizeof cells);
}

/* The narrow cells of a run of records: eight at a time, the last one to
 * seven alone. */
void narrow_run(const CHAR_INFO *from, con_cell *to, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        narrow_pair(from + i, to + i);
        narrow_pair(from + i + 2, to + i + 2);
        narrow_pair(from + i + 4, to + i + 4);
        narrow_pair(from + i + 6, to + i + 6);
    }
    for (; i < count; ++i) {
        to[i].character = con_narrow_character(from[i]);
        to[i].attribute = static_cast<uint8_t>(from[i].Attributes);
    }
}

/* The records of the cells that a read transferred, those of the rectangle
 * that the platform gives back, as the caller's narrow cells. The other
 * cells keep the caller's content. */
void narrow_read(const CHAR_INFO *from, con_cell *to, const block_view &view,
                 const SMALL_RECT &read) {
    /* The rectangle in the array's columns and rows, held inside the array
     * whatever the platform gives back. */
    int left = read.Left - view.screen.Left, top = read.Top - view.screen.Top;
    int right = read.Right - view.screen.Left, bottom = read.Bottom - view.screen.Top;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right < view.size.X ? right : view.size.X - 1;
    bottom = bottom < view.size.Y ? bottom : view.size.Y - 1;
    if (left > right || top > bottom)
        return;
    const size_t width = static_cast<size_t>(view.size.X);
    if (left == 0 && right == view.size.X - 1) { /* whole rows, one run of cells */
        size_t first = static_cast<size_t>(top) * width;
        narrow_run(from + first, to + first, static_cast<int>((bottom - top + 1) * width));
        return;
    }
    for (int row = top; row <= bottom; ++row) {
        size_t first = static_cast<size_t>(row) * width + left;
        narrow_run(from + first, to + first, right - left + 1);
    }
}

} // namespace

int con_read_block(int left, int top, int right, int bottom, con_cell *cells) {
    block_view view;
    if (cells == nullptr || !view_block(left, top, right, bottom, &view))
        return 0;
    return con_on_screen([&view, cells](HANDLE console) {
        CHAR_INFO *temporary = take_cells(view);
        if (temporary == nullptr)
            return 0;
        SMALL_RECT read = view.screen;
        int done = ReadConsoleOutputA(console, temporary, view.size, view.origin, &read) != 0;
        if (done)
            narrow_read(temporary, cells, view, read);
        con_release(temporary);
        return done;
    });
}

int con_write_block(int left, int top, int right, int bottom, const con_cell *cells) {
    block_view view;
    if (cells == nullptr || !view_block(left, top, right, bottom, &view))
        return 0;
    return con_on_screen([&view, cells](HANDLE console) {
        CHAR_INFO *temporary = take_cells(view);
        if (temporary == nullptr)
            return 0;
        widen(cells, temporary, view.cells);
        int written =
            WriteConsoleOutputA(console, temporary, view.size, view.origin, &view.screen) != 0;
        con_release(temporary);
        return written;
    });
}

int con_read_block_wide(int left, int top, int right, int bottom, CHAR_INFO *cells) {
    block_view view;
    if (cells == nullptr || !view_block(left, top, right, bottom, &view))
        return 0;
    return con_on_screen([&view, cells](HANDLE console) {
        return ReadConsoleOutputW(console, cells, view.size, view.origin, &view.screen) != 0;
    });
}

int con_write_block_wide(int left, int top, int right, int bottom, const CHAR_INFO *cells) {
    block_view view;
    if (cells == nullptr || !view_block(left, top, right, bottom, &view))
        return 0;
    return con_on_screen([&view, cells](HANDLE console) {
        return WriteConsoleOutputW(console, cells, view.size, view.origin, &view.screen) != 0;
    });
}

int con_move_block(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    block_view source;
    if (!view_block(left, top, right, bottom, &source))
        return 0;
    return con_on_screen_state<con_reads::all_but_cursor>(
        [=, &source](HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO &info) {
            /* Only the part of the source inside the buffer moves, so every
             * record written to the destination was filled by the read. The
             * destination's corner shifts with the source's clipped corner. */
            long long first_column = left < 1 ? 1 : left;
            long long first_row = top < 1 ? 1 : top;
            long long last_column = right < info.dwSize.X ? right : info.dwSize.X;
            long long last_row = bottom < info.dwSize.Y ? bottom : info.dwSize.Y;
            if (!view_block(first_column, first_row, last_column, last_row, &source))
                return 0;
            long long to_left = dest_left + (first_column - left);
            long long to_top = dest_top + (first_row - top);
            /* Like the source's, the destination rectangle reaches one column and
             * one row beyond the block. */
            SMALL_RECT destination = {con_edge(to_left - 1), con_edge(to_top - 1),
                                      con_edge(to_left - 1 + source.size.X),
                                      con_edge(to_top - 1 + source.size.Y)};
            CHAR_INFO *temporary = take_cells(source);
            if (temporary == nullptr)
                return 0;
            /* The whole source is read before anything is written, so the two
             * blocks may overlap. The cells move wide, so that each keeps its
             * character and its whole attribute, whatever the narrow set. */
            int moved =
                ReadConsoleOutputW(console, temporary, source.size, source.origin,
                                   &source.screen) &&
                WriteConsoleOutputW(console, temporary, source.size, source.origin, &destination);
            con_release(temporary);
            return moved;
        });
}

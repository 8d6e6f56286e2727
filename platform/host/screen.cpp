#include "screen.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace con {
namespace screen {
namespace {

const WORD normal_attribute = 7;
const WCHAR space = ' ';
const DWORD normal_cursor_size = 25; /* percent of the cell */
const int narrow_limit = 256;        /* units of the 8-bit code page */

int smaller(int a, int b) { return a < b ? a : b; }
int larger(int a, int b) { return a > b ? a : b; }

size_t cell_count(const buffer &b) { return static_cast<size_t>(b.width) * b.height; }

void mark(buffer &b, size_t i) {
    if (b.set != nullptr) {
        b.set[i] = 1;
        b.rows_changed[i / static_cast<size_t>(b.width)] = 1;
    }
}

/* Rows first to last changed. */
void mark_rows(buffer &b, int first, int last) {
    if (b.set != nullptr && first <= last)
        memset(b.rows_changed + first, 1, static_cast<size_t>(last - first + 1));
}

void mark(buffer &b, const CHAR_INFO &cell) { mark(b, static_cast<size_t>(&cell - b.cells)); }

/* Cell i turned into a space in its attribute without the half bits. */
void blank(buffer &b, size_t i) {
    b.cells[i] = CHAR_INFO{{space}, WORD(b.cells[i].Attributes & ~cell_halves)};
    mark(b, i);
}

/* Before cell i changes: the other half of the wide character that it is
 * part of, if any, blanked. */
void blank_partner(buffer &b, size_t i) {
    half h = half_of(b, i);
    if (h != half::none)
        blank(b, h == half::leading ? i + 1 : i - 1);
}

/* A run of cells from start along its row and on over row ends, stopping at
 * the buffer's end; the count says how many it set. The start counts as the
 * cell start.Y * width + start.X, as in Wine's console, so a column past a
 * row's end is a cell of a row below, and a negative column one of a row
 * above. A start above or below the buffer, before its first cell or past
 * its last, and a length of 0, set nothing and succeed. Each cell goes to
 * set(cell, half), half true where it is a half of a wide character. */
template <typename Set>
BOOL fill_run(buffer &b, COORD start, DWORD length, LPDWORD written, Set set) {
    long long cell = start.Y < 0 || start.Y >= b.height
                         ? -1
                         : static_cast<long long>(start.Y) * b.width + start.X;
    size_t first = cell < 0 ? cell_count(b) : static_cast<size_t>(cell);
    size_t count = first < cell_count(b) ? cell_count(b) - first : 0;
    if (length < count)
        count = length;
    /* Each cell is told whether it is a half of a wide character, known
     * before the run changes its partner. A half outside the run is left
     * as it is. A run whose cells carry neither half's bit, as most runs
     * are, holds no half. */
    WORD bits = 0;
    for (size_t i = first; i < first + count; ++i)
        bits |= b.cells[i].Attributes;
    if ((bits & cell_halves) == 0) {
        for (size_t i = first; i < first + count; ++i)
            set(b.cells[i], false);
    } else {
        bool after_leading = half_of(b, first) == half::trailing;
        for (size_t i = first; i < first + count; ++i) {
            bool leading = half_of(b, i) == half::leading;
            set(b.cells[i], after_leading || leading);
            after_leading = leading;
        }
    }
    if (b.set != nullptr && count > 0) {
        memset(b.set + first, 1, count);
        mark_rows(b, static_cast<int>(first / b.width),
                  static_cast<int>((first + count - 1) / b.width));
    }
    *written = static_cast<DWORD>(count);
    return TRUE;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bool big_endian = true;
#else
const bool big_endian = false;
#endif

/* A record of the narrow block calls: the byte in the first byte of the
 * character field and the other byte clear. */
CHAR_INFO narrow_record(CHAR byte, WORD attribute) {
    CHAR_INFO record;
    record.Char.UnicodeChar =
        static_cast<WCHAR>(static_cast<unsigned char>(byte) << (big_endian ? 8 : 0));
    record.Attributes = attribute;
    return record;
}

/* A run of a block read's cells: each cell as it is, or with narrow as a
 * narrow record of narrow's byte for its unit. */
void read_run(const CHAR_INFO *screen, CHAR_INFO *to, int count, CHAR (*narrow)(WCHAR unit)) {
    memcpy(to, screen, static_cast<size_t>(count) * sizeof(CHAR_INFO));
    if (narrow == nullptr)
        return;
    /* On a little-endian host a run of ASCII alone, as most text is, is its
     * own narrow records: a unit below ascii_end has its low byte first and
     * its other byte clear. Its units are looked at four records at a time,
     * as two 64-bit words of the host's byte order, the last one to three
     * alone. Any other run is made into narrow records cell by cell, its
     * units beyond ASCII looked up. */
    static_assert(sizeof(CHAR_INFO) == 4, "two records fill 64 bits");
    const uint64_t from_ascii_end = big_endian ? 0xff800000ff800000u : 0x0000ff800000ff80u;
    uint64_t units = 0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t pairs[2];
        memcpy(pairs, screen + i, sizeof pairs);
        units |= pairs[0] | pairs[1];
    }
    bool ascii = (units & from_ascii_end) == 0;
    for (; i < count; ++i)
        ascii = ascii && screen[i].Char.UnicodeChar < ascii_end;
    if (ascii && !big_endian)
        return;
    for (i = 0; i < count; ++i) {
        WCHAR unit = screen[i].Char.UnicodeChar;
        to[i] = narrow_record(unit < ascii_end ? static_cast<CHAR>(unit) : narrow(unit),
                              screen[i].Attributes);
    }
}

/* Whether a block call's arguments are accepted, before any buffer is
 * looked at. An inverted region and an array of negative size are refused,
 * the region left as given; so is an origin outside the array, where a
 * read gives the region back empty: right and bottom one short of left and
 * top. */
bool accepted(COORD size, COORD origin, SMALL_RECT *region, bool reading) {
    if (size.X < 0 || size.Y < 0 || region->Left > region->Right || region->Top > region->Bottom)
        return false;
    if (origin.X < 0 || origin.Y < 0 || origin.X >= size.X || origin.Y >= size.Y) {
        if (reading) {
            region->Right = static_cast<SHORT>(region->Left - 1);
            region->Bottom = static_cast<SHORT>(region->Top - 1);
        }
        return false;
    }
    return true;
}

/* The last column and row of the region whose cells the array holds from
 * its origin. */
int array_right(COORD size, COORD origin, const SMALL_RECT *region) {
    return smaller(region->Right, region->Left + size.X - origin.X - 1);
}
int array_bottom(COORD size, COORD origin, const SMALL_RECT *region) {
    return smaller(region->Bottom, region->Top + size.Y - origin.Y - 1);
}

/* Cells moving between the screen and a cell array: only the cells of the
 * region inside the buffer whose counterpart lies inside the array. The
 * region is given back as the part used. Arguments that are not accepted
 * fail (see accepted); so does a read of a region that lies wholly outside
 * the buffer, where such a write succeeds, writing nothing, the region left
 * as given. They move a run at a time: move(screen, first, count) for the
 * count cells from screen on and the array's cells from index first on; a
 * run is a row, or all the rows where they fill both the buffer's width and
 * the array's. */
template <typename Move>
BOOL transfer(buffer &b, COORD size, COORD origin, SMALL_RECT *region, bool reading, Move move) {
    if (!accepted(size, origin, region, reading))
        return FALSE;
    int left = larger(region->Left, 0);
    int top = larger(region->Top, 0);
    int right = smaller(array_right(size, origin, region), b.width - 1);
    int bottom = smaller(array_bottom(size, origin, region), b.height - 1);
    if (left > right || top > bottom)
        return reading ? FALSE : TRUE;
    auto first = [&](int y) {
        return (origin.Y + y - region->Top) * size.X + origin.X + left - region->Left;
    };
    int width = right - left + 1;
    if (width == b.width && width == size.X)
        move(&at(b, left, top), first(top), width * (bottom - top + 1));
    else
        for (int y = top; y <= bottom; ++y)
            move(&at(b, left, y), first(y), width);
    *region = SMALL_RECT{SHORT(left), SHORT(top), SHORT(right), SHORT(bottom)};
    return TRUE;
}

void line_feed(buffer &b) {
    if (b.cursor.Y + 1 < b.height) {
        ++b.cursor.Y;
        return;
    }
    memmove(b.cells, b.cells + b.width, (cell_count(b) - b.width) * sizeof(CHAR_INFO));
    if (b.set != nullptr) {
        memmove(b.set, b.set + b.width, cell_count(b) - b.width);
        memmove(b.rows_changed, b.rows_changed + 1, static_cast<size_t>(b.height - 1));
    }
    for (int x = 0; x < b.width; ++x) {
        at(b, x, b.height - 1) = CHAR_INFO{{space}, b.attribute};
        mark(b, cell_count(b) - b.width + x);
    }
    ++b.scrolls;
}

} // namespace

bool make(buffer &b, int width, int height, int window_width, int window_height) {
    release(b);
    if (width < 1 || height < 1)
        return false;
    /* Counted with overflow checked: on a 32-bit host the bytes of a
     * large buffer do not fit a size_t. Room for the cells, their flags
     * and a copy of both, which a scroll takes. */
    size_t count, bytes;
    if (width > max_side || height > max_side ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &count) ||
        __builtin_mul_overflow(count, 2 * (sizeof(CHAR_INFO) + 1), &bytes))
        return false;
    b.cells = static_cast<CHAR_INFO *>(malloc(count * sizeof(CHAR_INFO)));
    if (b.cells == nullptr)
        return false;
    b.width = width;
    b.height = height;
    for (size_t i = 0; i < count; ++i)
        b.cells[i] = CHAR_INFO{{space}, normal_attribute};
    b.cursor = COORD{0, 0};
    b.attribute = normal_attribute;
    b.window = SMALL_RECT{0, 0, SHORT(smaller(width, window_width) - 1),
                          SHORT(smaller(height, window_height) - 1)};
    b.cursor_info = CONSOLE_CURSOR_INFO{normal_cursor_size, TRUE};
    b.scrolls = 0;
    return true;
}

void release(buffer &b) {
    free(b.cells);
    free(b.set);
    free(b.rows_changed);
    b = buffer{};
}

bool track_set(buffer &b) {
    free(b.set);
    free(b.rows_changed);
    b.set = static_cast<unsigned char *>(calloc(cell_count(b), 1));
    b.rows_changed = static_cast<unsigned char *>(calloc(static_cast<size_t>(b.height), 1));
    if (b.set == nullptr || b.rows_changed == nullptr) {
        free(b.set);
        free(b.rows_changed);
        b.set = b.rows_changed = nullptr;
        return false;
    }
    return true;
}

bool inside(const buffer &b, int x, int y) {
    return x >= 0 && y >= 0 && x < b.width && y < b.height;
}

CHAR_INFO &at(buffer &b, int x, int y) { return b.cells[static_cast<size_t>(y) * b.width + x]; }

bool wide(const buffer &b, WCHAR unit) {
    return two_cells(unit) || (b.ambiguous_wide && ambiguous(unit));
}

bool pair(const buffer &b, const CHAR_INFO &leading, const CHAR_INFO &trailing) {
    return (leading.Attributes & cell_halves) == leading_cell &&
           (trailing.Attributes & cell_halves) == trailing_cell &&
           leading.Char.UnicodeChar == trailing.Char.UnicodeChar &&
           ((leading.Attributes ^ trailing.Attributes) & ~cell_halves) == 0 &&
           wide(b, leading.Char.UnicodeChar);
}

half half_at(const buffer &b, int x, int y) {
    const CHAR_INFO *row = b.cells + static_cast<size_t>(y) * b.width;
    if (x + 1 < b.width && pair(b, row[x], row[x + 1]))
        return half::leading;
    if (x > 0 && pair(b, row[x - 1], row[x]))
        return half::trailing;
    return half::none;
}

CHAR to_narrow(WCHAR unit) { return static_cast<CHAR>(unit < narrow_limit ? unit : '?'); }
WCHAR from_narrow(CHAR c) { return static_cast<unsigned char>(c); }

BOOL set_cursor(buffer &b, COORD position) {
    if (!inside(b, position.X, position.Y))
        return FALSE;
    b.cursor = position;
    show_cursor(b);
    return TRUE;
}

void show_cursor(buffer &b) {
    int dx = b.cursor.X < b.window.Left    ? b.cursor.X - b.window.Left
             : b.cursor.X > b.window.Right ? b.cursor.X - b.window.Right
                                           : 0;
    int dy = b.cursor.Y < b.window.Top      ? b.cursor.Y - b.window.Top
             : b.cursor.Y > b.window.Bottom ? b.cursor.Y - b.window.Bottom
                                            : 0;
    b.window.Left = static_cast<SHORT>(b.window.Left + dx);
    b.window.Right = static_cast<SHORT>(b.window.Right + dx);
    b.window.Top = static_cast<SHORT>(b.window.Top + dy);
    b.window.Bottom = static_cast<SHORT>(b.window.Bottom + dy);
}

BOOL set_cursor_info(buffer &b, const CONSOLE_CURSOR_INFO *info) {
    const DWORD largest_size = 100; /* percent of the cell */
    if (info->dwSize < 1 || info->dwSize > largest_size)
        return FALSE;
    b.cursor_info = *info;
    return TRUE;
}

BOOL fill_characters(buffer &b, WCHAR unit, DWORD length, COORD start, LPDWORD written) {
    return fill_run(b, start, length, written, [unit](CHAR_INFO &c, bool half) {
        c.Char.UnicodeChar = unit;
        if (half)
            c.Attributes &= ~cell_halves;
    });
}

BOOL fill_attributes(buffer &b, WORD attribute, DWORD length, COORD start, LPDWORD written) {
    return fill_run(b, start, length, written, [attribute](CHAR_INFO &c, bool half) {
        c.Attributes =
            half ? WORD((attribute & ~cell_halves) | (c.Attributes & cell_halves)) : attribute;
    });
}

BOOL scroll(buffer &b, const SMALL_RECT *scroll, const SMALL_RECT *clip, COORD destination,
            const CHAR_INFO *fill) {
    SMALL_RECT limit = clip ? *clip : SMALL_RECT{0, 0, SHORT(b.width - 1), SHORT(b.height - 1)};
    auto allowed = [&](int x, int y) {
        return inside(b, x, y) && x >= limit.Left && x <= limit.Right && y >= limit.Top &&
               y <= limit.Bottom;
    };
    int left = larger(scroll->Left, 0), top = larger(scroll->Top, 0);
    int right = smaller(scroll->Right, b.width - 1);
    int bottom = smaller(scroll->Bottom, b.height - 1);
    if (left > right || top > bottom)
        return FALSE; /* an empty rectangle: nothing changes */
    int dx = destination.X - scroll->Left, dy = destination.Y - scroll->Top;
    /* Every cell is copied from its state before the call, its flag with it. */
    size_t count = cell_count(b);
    size_t bytes = count * sizeof(CHAR_INFO) + (b.set != nullptr ? count : 0);
    CHAR_INFO *before = static_cast<CHAR_INFO *>(malloc(bytes));
    if (before == nullptr)
        return FALSE;
    unsigned char *set_before = reinterpret_cast<unsigned char *>(before + count);
    memcpy(before, b.cells, count * sizeof(CHAR_INFO));
    if (b.set != nullptr)
        memcpy(set_before, b.set, count);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (allowed(x + dx, y + dy)) {
                size_t from = static_cast<size_t>(y) * b.width + x;
                at(b, x + dx, y + dy) = before[from];
                if (b.set != nullptr) {
                    b.set[static_cast<size_t>(y + dy) * b.width + x + dx] = set_before[from];
                    b.rows_changed[y + dy] = 1;
                }
            }
    free(before);
    CHAR_INFO blank = *fill;
    blank.Char.UnicodeChar = from_narrow(fill->Char.AsciiChar);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            bool covered = x - dx >= left && x - dx <= right && y - dy >= top && y - dy <= bottom;
            if (!covered && allowed(x, y)) {
                at(b, x, y) = blank;
                mark(b, at(b, x, y));
            }
        }
    return TRUE;
}

BOOL read_cells(buffer &b, CHAR_INFO *cells, COORD size, COORD origin, SMALL_RECT *region,
                CHAR (*narrow)(WCHAR unit)) {
    return transfer(b, size, origin, region, true,
                    [cells, narrow](const CHAR_INFO *screen, int first, int count) {
                        read_run(screen, cells + first, count, narrow);
                    });
}

BOOL write_cells(buffer &b, const CHAR_INFO *cells, COORD size, COORD origin, SMALL_RECT *region,
                 bool narrow) {
    return transfer(b, size, origin, region, false,
                    [&b, cells, narrow](CHAR_INFO *screen, int first, int count) {
                        for (int i = 0; i < count; ++i) {
                            const CHAR_INFO &from = cells[first + i];
                            screen[i].Char.UnicodeChar =
                                narrow ? from_narrow(from.Char.AsciiChar) : from.Char.UnicodeChar;
                            screen[i].Attributes = from.Attributes;
                            mark(b, screen[i]);
                        }
                    });
}

BOOL refuse_cells(COORD size, COORD origin, SMALL_RECT *region, bool reading) {
    if (accepted(size, origin, region, reading)) {
        region->Right = static_cast<SHORT>(array_right(size, origin, region));
        region->Bottom = static_cast<SHORT>(array_bottom(size, origin, region));
    }
    return FALSE;
}

namespace {

const int tab_stops = 8; /* a tab stop every 8 columns, from the first */

/* One unit of text at the cursor. */
void put(buffer &b, WCHAR unit) {
    switch (unit) {
    case '\a': return; /* the bell sounds and stores nothing */
    case '\t': {
        /* Spaces in the current attribute to the next stop, or to the row's
         * end, whose last one wraps. */
        int spaces = smaller(tab_stops - b.cursor.X % tab_stops, b.width - b.cursor.X);
        for (int i = 0; i < spaces; ++i)
            put(b, space);
        return;
    }
    case '\r': b.cursor.X = 0; return;
    case '\n':
        b.cursor.X = 0;
        line_feed(b);
        return;
    case '\b':
        if (b.cursor.X > 0)
            --b.cursor.X;
        return;
    }
    int cells = wide(b, unit) && b.width > 1 ? 2 : 1;
    if (cells == 2 && b.cursor.X == b.width - 1)
        put(b, space); /* no room in the last column: the next row's start */
    size_t i = static_cast<size_t>(b.cursor.Y) * b.width + b.cursor.X;
    blank_partner(b, i);
    if (cells == 2) {
        blank_partner(b, i + 1);
        WORD attribute = b.attribute & ~cell_halves;
        b.cells[i] = CHAR_INFO{{unit}, WORD(attribute | leading_cell)};
        b.cells[i + 1] = CHAR_INFO{{unit}, WORD(attribute | trailing_cell)};
        mark(b, i + 1);
    } else {
        b.cells[i] = CHAR_INFO{{unit}, b.attribute};
    }
    mark(b, i);
    b.cursor.X = static_cast<SHORT>(b.cursor.X + cells);
    if (b.cursor.X == b.width) {
        b.cursor.X = 0;
        line_feed(b);
    }
}

} // namespace

void write(buffer &b, const unsigned char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        put(b, from_narrow(static_cast<CHAR>(bytes[i])));
    show_cursor(b);
}

void write(buffer &b, const WCHAR *units, size_t length) {
    for (size_t i = 0; i < length; ++i)
        put(b, units[i]);
    show_cursor(b);
}

} // namespace screen
} // namespace con

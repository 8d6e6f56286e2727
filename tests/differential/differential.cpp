/* Runs seeded random sequences of library operations and records, after
 * every step, the call with its arguments and result and the console's
 * whole state. Built twice, on the simulated console and for Windows, so
 * that compare.py can hold the two records side by side; the sequence
 * depends on the seed alone.
 *
 * usage: differential FIRST_SEED SEEDS STEPS RECORD
 *
 * Each seed starts from the same console: an 80 x 50 buffer with the window
 * over rows 1 to 25, every cell painted with a pattern of characters and
 * attributes, the cursor at the top left, attribute 7, the normal cursor.
 * Built with ON_TERMINAL for the terminal platform, whose buffer is the
 * terminal's screen, it needs an 80 x 50 terminal, its window is the whole
 * screen, and every fifth row of the pattern, from the third, is blank.
 * After each step the record holds one line for the step, one for the
 * state, and one for each row of the buffer that differs from the row
 * recorded before it, so that the first line where the records part is
 * where the consoles parted. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console.h"
#include "console_platform.h"
#if !defined(_WIN32) && !defined(ON_TERMINAL)
#include "sim.h"
#endif

namespace {

const SHORT width = 80, height = 50, window_height = 25;

/* The same numbers from a seed on every platform: splitmix64. */
struct random_numbers {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool one_in(int n) { return below(n) == 0; }
};

/* The recorder's own handle to the screen buffer, opened for each seed:
 * the simulated console's reset closes every handle. */
HANDLE console_handle = INVALID_HANDLE_VALUE;
HANDLE output() { return console_handle; }

HANDLE open_output() {
    return CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

CHAR_INFO pattern(int x, int y) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = static_cast<WCHAR>('!' + (x + 3 * y) % 94);
    cell.Attributes = static_cast<WORD>((x / 8 + y) % 16 | ((y % 8) << 4));
    return cell;
}

/* The known console, set up with the platform's own calls on Windows and
 * with the simulated console's controls elsewhere. */
bool set_up() {
    std::vector<CHAR_INFO> cells;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            cells.push_back(pattern(x, y));
    SMALL_RECT window = {0, 0, width - 1, window_height - 1};
#if defined(ON_TERMINAL)
    (void)window;
    if (console_handle == INVALID_HANDLE_VALUE)
        console_handle = open_output();
    HANDLE out = output();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwSize.X != width ||
        info.dwSize.Y != height)
        return false;
    SetConsoleCursorPosition(out, COORD{0, 0});
    SetConsoleTextAttribute(out, 7);
    CONSOLE_CURSOR_INFO normal = {25, TRUE};
    SetConsoleCursorInfo(out, &normal);
    /* Every fifth row blank in attribute 7, over other programs' text on
     * the screen: the platform must draw even the cells that it sets to
     * what a fresh console would hold. */
    for (int y = 2; y < height; y += 5)
        for (int x = 0; x < width; ++x)
            cells[size_t(y) * width + x] = CHAR_INFO{{' '}, 7};
    SMALL_RECT whole = {0, 0, width - 1, height - 1};
    return WriteConsoleOutputW(out, cells.data(), COORD{width, height}, COORD{0, 0}, &whole);
#elif defined(_WIN32)
    if (console_handle == INVALID_HANDLE_VALUE)
        console_handle = open_output();
    HANDLE out = output();
    SMALL_RECT corner = {0, 0, 0, 0};
    SetConsoleWindowInfo(out, TRUE, &corner);
    if (!SetConsoleScreenBufferSize(out, COORD{width, height}) ||
        !SetConsoleWindowInfo(out, TRUE, &window))
        return false;
    SetConsoleCursorPosition(out, COORD{0, 0});
    SetConsoleWindowInfo(out, TRUE, &window);
    SetConsoleTextAttribute(out, 7);
    CONSOLE_CURSOR_INFO normal = {25, TRUE};
    SetConsoleCursorInfo(out, &normal);
    SMALL_RECT whole = {0, 0, width - 1, height - 1};
    return WriteConsoleOutputW(out, cells.data(), COORD{width, height}, COORD{0, 0}, &whole);
#else
    sim::reset(width, height);
    sim::set_window(window);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sim::set_cell(x, y, cells[y * width + x].Char.UnicodeChar,
                          cells[y * width + x].Attributes);
    console_handle = open_output();
    return console_handle != INVALID_HANDLE_VALUE;
#endif
}

std::string hex(const void *bytes, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<const unsigned char *>(bytes)[i];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

/* ---- The state ------------------------------------------------------------- */

struct recorder {
    FILE *out;
    std::vector<std::string> rows; /* as last recorded */

    void state() {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        CONSOLE_CURSOR_INFO cursor{};
        GetConsoleScreenBufferInfo(output(), &info);
        GetConsoleCursorInfo(output(), &cursor);
        fprintf(out, "state cursor %d %d attribute %04X window %d %d %d %d shape %lu %d\n",
                info.dwCursorPosition.X, info.dwCursorPosition.Y, info.wAttributes,
                info.srWindow.Left, info.srWindow.Top, info.srWindow.Right, info.srWindow.Bottom,
                static_cast<unsigned long>(cursor.dwSize), cursor.bVisible ? 1 : 0);
        std::vector<CHAR_INFO> cells(size_t(width) * height);
        SMALL_RECT whole = {0, 0, width - 1, height - 1};
        ReadConsoleOutputW(output(), cells.data(), COORD{width, height}, COORD{0, 0}, &whole);
        rows.resize(height);
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const CHAR_INFO &c = cells[size_t(y) * width + x];
                /* Little-endian words, as the check reads them, on
                 * either byte order. */
                unsigned char parts[4] = {static_cast<unsigned char>(c.Char.UnicodeChar & 0xFF),
                                          static_cast<unsigned char>(c.Char.UnicodeChar >> 8),
                                          static_cast<unsigned char>(c.Attributes & 0xFF),
                                          static_cast<unsigned char>(c.Attributes >> 8)};
                row += hex(parts, sizeof parts);
            }
            if (row != rows[y])
                fprintf(out, "row %d %s\n", y, row.c_str());
            rows[y] = row;
        }
    }
};

/* ---- The steps --------------------------------------------------------------- */

/* A position or edge: at, just beyond and far beyond the buffer's edges,
 * 32767 and 32768 among them, or anywhere inside. */
int edge(random_numbers &r, int extent) {
    const int edges[] = {1, 2, extent - 1, extent, extent + 1, extent + 2, 1000, 32767, 32768};
    return r.one_in(2) ? edges[r.below(sizeof edges / sizeof edges[0])] : 1 + r.below(extent);
}

/* Text for the narrow writes: ASCII and 8-bit characters above 127, tabs
 * and bells. A text has no line end, carriage return or backspace, or is
 * one alone, because within one write Wine holds back the wrap at the last
 * column, so that a following one acts on the same row, while the
 * platform wraps at once; across separate writes the two agree. */
std::string narrow_text(random_numbers &r) {
    const char controls[] = {'\n', '\r', '\b', '\t', '\a'};
    if (r.one_in(5))
        return std::string(1, controls[r.below(5)]);
    std::string text(static_cast<size_t>(1 + r.below(30)), ' ');
    for (char &c : text)
        c = static_cast<char>(r.one_in(12)  ? (r.one_in(4) ? '\a' : '\t')
                              : r.one_in(4) ? 128 + r.below(128)
                                            : ' ' + r.below(95));
    return text;
}

/* A character beyond 8 bits. Narrowed, it becomes '?' on both consoles;
 * Wine narrows letters that have a near Latin-1 letter to that letter
 * instead, as the simulated console does not, so these come from the CJK
 * block, which has none. */
#if defined(ON_TERMINAL)
/* On the terminal, half of them are from outside that block and take two
 * cells or none on a terminal, which must not shift the rest of a row. */
const WCHAR odd_widths[] = {0x231A, 0x2329, 0x2614, 0xA960, 0x1100, 0x3000, 0xFF21,
                            0x0483, 0x05B0, 0x0301, 0x200B, 0x20D0, 0xFE0F, 0x1160};
WCHAR beyond_8_bits(random_numbers &r) {
    if (r.one_in(2))
        return odd_widths[r.below(sizeof odd_widths / sizeof odd_widths[0])];
    return static_cast<WCHAR>(0x4E00 + r.below(0x5000));
}
WCHAR text_beyond_8_bits(random_numbers &r) { return beyond_8_bits(r); }
#else
WCHAR beyond_8_bits(random_numbers &r) { return static_cast<WCHAR>(0x4E00 + r.below(0x5000)); }
/* In text, Wine's console keeps a wide character in one cell, where the
 * platform keeps it in two: text beyond 8 bits comes from the Ethiopic
 * syllables, each one cell wide, which have no near Latin-1 letter
 * either. */
WCHAR text_beyond_8_bits(random_numbers &r) { return static_cast<WCHAR>(0x1200 + r.below(0x49)); }
#endif

std::vector<WCHAR> wide_text(random_numbers &r) {
    std::vector<WCHAR> text;
    std::string narrow = narrow_text(r);
    for (unsigned char c : narrow)
        text.push_back(c >= 128 && r.one_in(2) ? text_beyond_8_bits(r) : c);
    text.push_back(0);
    return text;
}

/* Whether writing units from the cursor scrolls the whole buffer: when the
 * output scrolls it, Wine fills the new bottom row with attribute 7, not the
 * current attribute as the platform does. Such a write is made in
 * attribute 7. */
template <typename Unit> bool scrolls(const Unit *text) {
    int x = con_cursor_column() - 1, y = con_cursor_row() - 1;
    for (; *text; ++text) {
        switch (*text) {
        case '\r': x = 0; continue;
        case '\b': x = x > 0 ? x - 1 : 0; continue;
        case '\a': continue;
        case '\t':
            x += 8 - x % 8;
            if (x >= width)
                x = 0, ++y;
            break;
        case '\n': x = 0, ++y; break;
        default:
            if (++x == width)
                x = 0, ++y;
        }
        if (y == height)
            return true;
    }
    return false;
}

/* An edge of a region for the platform's block calls: inside the buffer,
 * just beyond it, or far beyond. */
SHORT region_edge(random_numbers &r, int extent) {
    return static_cast<SHORT>(r.one_in(6)    ? extent + r.below(3)
                              : r.one_in(10) ? 1000
                                             : r.below(extent));
}

/* ReadConsoleOutputW or WriteConsoleOutputW itself, with an array of up
 * to 6 x 4 cells, now and then an inverted region, an origin outside the
 * array, a region wholly outside the buffer, or a handle that is no
 * console's. Recorded: the result, the region given back and the cells
 * read.
 *
 * Where Wine's console departs from Windows', the sequences do not go:
 * Wine accepts a write of an inverted region or with an origin outside the
 * array, both of which Windows refuses; it fails a read of a region with an
 * edge left of or above the buffer, which Windows clips (regions start at
 * column and row 0 or beyond); and where the region lies wholly outside the
 * buffer, it gives back the region cut to the array, or to the buffer's
 * rows, where Windows leaves it as it was given: those regions are not
 * recorded, but on a handle that is no console's, where no buffer is
 * looked at. */
void region_step(random_numbers &r, FILE *out, int number) {
    bool write = r.one_in(2);
    /* Now and then a handle that is no console's. */
    bool bad_handle = r.one_in(8);
    COORD size = {SHORT(1 + r.below(6)), SHORT(1 + r.below(4))};
    COORD origin = {SHORT(r.below(size.X)), SHORT(r.below(size.Y))};
    bool origin_outside = !write && r.one_in(8);
    if (origin_outside) {
        if (r.one_in(2))
            origin.X = static_cast<SHORT>(size.X + r.below(2));
        else
            origin.Y = static_cast<SHORT>(size.Y + r.below(2));
    }
    SMALL_RECT region;
    region.Left = region_edge(r, width);
    region.Top = region_edge(r, height);
    region.Right = static_cast<SHORT>(region.Left + r.below(8));
    region.Bottom = static_cast<SHORT>(region.Top + r.below(5));
    if (!write && r.one_in(8))
        region.Right = static_cast<SHORT>(region.Left - 1 - r.below(2));
    if (!write && r.one_in(8))
        region.Bottom = static_cast<SHORT>(region.Top - 1 - r.below(2));
    SMALL_RECT given = region;
    std::vector<CHAR_INFO> cells(size_t(size.X) * size.Y);
    for (CHAR_INFO &cell : cells) {
        cell.Char.UnicodeChar = static_cast<WCHAR>('a' + r.below(26));
        cell.Attributes = static_cast<WORD>(r.below(0x100));
    }
    HANDLE console = bad_handle ? INVALID_HANDLE_VALUE : output();
    BOOL result = write ? WriteConsoleOutputW(console, cells.data(), size, origin, &region)
                        : ReadConsoleOutputW(console, cells.data(), size, origin, &region);
    fprintf(out, "step %d platform_%s%s size %d %d origin %d %d region %d %d %d %d -> %d", number,
            write ? "write" : "read", bad_handle ? "_bad_handle" : "", size.X, size.Y, origin.X,
            origin.Y, given.Left, given.Top, given.Right, given.Bottom, result ? 1 : 0);
    bool outside = given.Left >= width || given.Top >= height;
    if (bad_handle || origin_outside || !outside)
        fprintf(out, " region %d %d %d %d", region.Left, region.Top, region.Right, region.Bottom);
    if (!write)
        fprintf(out, " %s", hex(cells.data(), cells.size() * sizeof(CHAR_INFO)).c_str());
    fprintf(out, "\n");
}

/* FillConsoleOutputCharacterA or FillConsoleOutputAttribute itself, from a
 * start inside the buffer, on an edge or outside it, over a length of 0, a
 * few cells, up to the buffer's end or past it. Recorded: the result and
 * the count given back, which starts as a value that neither gives.
 *
 * Where a fill runs past the buffer's end, Wine's console stops at the end
 * as Windows' does, but counts the cells past it as set, where Windows
 * counts those it set; from a start above or below the buffer, or before
 * its first cell or past its last (the cell start.Y * width + start.X), it
 * sets none but gives a count that follows from neither the start nor the
 * length. Those counts are not recorded. */
void fill_step(random_numbers &r, FILE *out, int number) {
    bool characters = r.one_in(2);
    const SHORT xs[] = {0, width - 1, width, width + 1, -1};
    const SHORT ys[] = {0, height - 1, height, height + 1, -1};
    COORD start = {r.one_in(3) ? xs[r.below(5)] : SHORT(r.below(width)),
                   r.one_in(3) ? ys[r.below(5)] : SHORT(r.below(height))};
    DWORD to_end = start.X >= 0 && start.Y >= 0 && start.X < width && start.Y < height
                       ? DWORD(width) * height - (DWORD(start.Y) * width + start.X)
                       : 100;
    int kind = r.below(4);
    DWORD length = kind == 0   ? 0
                   : kind == 1 ? DWORD(1 + r.below(200))
                   : kind == 2 ? to_end
                               : to_end + 1 + DWORD(r.below(1000));
    DWORD count = 0xC0FFEE;
    BOOL result;
    int value = characters ? ' ' + r.below(95) : r.below(0x10000);
    if (characters)
        result =
            FillConsoleOutputCharacterA(output(), static_cast<CHAR>(value), length, start, &count);
    else
        result =
            FillConsoleOutputAttribute(output(), static_cast<WORD>(value), length, start, &count);
    long long first = static_cast<long long>(start.Y) * width + start.X;
    bool counted = start.Y >= 0 && start.Y < height && first >= 0 &&
                   first + length <= static_cast<long long>(width) * height;
    fprintf(out, "step %d fill_%s %X %lu at %d %d -> %d", number,
            characters ? "characters" : "attributes", static_cast<unsigned>(value),
            static_cast<unsigned long>(length), start.X, start.Y, result ? 1 : 0);
    if (counted)
        fprintf(out, " count %lu", static_cast<unsigned long>(count));
    fprintf(out, "\n");
}

void step(random_numbers &r, recorder &record, int number) {
    FILE *out = record.out;
    int kind = r.below(24);
    switch (kind) {
    case 0:
    case 1: { /* cursor moves, inside and outside the window and the buffer */
        int x = r.one_in(8) ? r.below(3) - 1 : 1 + r.below(width);
        int y = r.one_in(8) ? height + r.below(2) : 1 + r.below(height);
        con_goto(x, y);
        fprintf(out, "step %d goto %d %d\n", number, x, y);
        break;
    }
    case 2: {
        int a = r.below(0x10000);
        con_set_attribute(static_cast<uint16_t>(a));
        fprintf(out, "step %d set_attribute %04X\n", number, a);
        break;
    }
    case 3: {
        int colour = r.below(40);
        if (r.one_in(2))
            con_set_foreground(colour);
        else
            con_set_background(colour);
        fprintf(out, "step %d colour %d\n", number, colour);
        break;
    }
    case 4: {
        int which = r.below(3);
        if (which == 0)
            con_high_intensity();
        else if (which == 1)
            con_low_intensity();
        else
            con_normal_attribute();
        fprintf(out, "step %d intensity %d\n", number, which);
        break;
    }
    case 5: {
        int shape = r.below(3);
        con_set_cursor_shape(shape);
        fprintf(out, "step %d cursor_shape %d\n", number, shape);
        break;
    }
    case 6: {
        con_text_info info;
        memset(&info, 0, sizeof info);
        con_get_text_info(&info);
        fprintf(out, "step %d text_info %s column %d row %d\n", number,
                hex(&info, sizeof info).c_str(), con_cursor_column(), con_cursor_row());
        break;
    }
    case 7:
        con_clear_to_line_end();
        fprintf(out, "step %d clear_to_line_end\n", number);
        break;
    case 8:
        if (r.one_in(6)) {
            con_clear_screen();
            fprintf(out, "step %d clear_screen\n", number);
        } else {
            fprintf(out, "step %d nothing\n", number);
        }
        break;
    case 9:
        /* Wine refuses a scroll whose destination origin lies outside the
         * buffer, which an insert on the buffer's last row makes. */
        if (r.one_in(2)) {
            con_delete_line();
            fprintf(out, "step %d delete_line\n", number);
        } else if (con_cursor_row() < height) {
            con_insert_line();
            fprintf(out, "step %d insert_line\n", number);
        } else {
            fprintf(out, "step %d nothing\n", number);
        }
        break;
    case 10:
    case 11:
    case 12: { /* blocks */
        /* Wine fails a read of a rectangle with an edge left of or above the
         * buffer, or wholly outside it, and writes nothing for such a
         * write while reporting success; the platform clips. Blocks start
         * inside the buffer. */
        int left = 1 + r.below(width), top = 1 + r.below(height);
        int right = edge(r, width), bottom = edge(r, height);
        if (r.one_in(10))
            right = left - 1 - r.below(2); /* empty */
        if (r.one_in(10))
            bottom = top - 1 - r.below(2);
        long long cells = (right - left + 1LL) * (bottom - top + 1LL);
        if (cells > 4000) /* what a caller would hold: a buffer's worth */
            bottom = top + static_cast<int>(4000 / (right - left + 1LL)) - 1;
        size_t count = right >= left && bottom >= top
                           ? static_cast<size_t>(right - left + 1) * (bottom - top + 1)
                           : 1;
        bool wide = r.one_in(2), write = r.one_in(2);
        std::vector<CHAR_INFO> wide_cells(count);
        std::vector<con_cell> narrow_cells(count);
        for (size_t i = 0; i < count; ++i) {
            int kind = r.below(3);
            wide_cells[i].Char.UnicodeChar = static_cast<WCHAR>(kind == 0   ? 'A' + r.below(26)
                                                                : kind == 1 ? r.below(256)
                                                                            : beyond_8_bits(r));
            wide_cells[i].Attributes = static_cast<WORD>(r.below(0x10000));
            narrow_cells[i].character = static_cast<uint8_t>(' ' + r.below(224));
            narrow_cells[i].attribute = static_cast<uint8_t>(r.below(256));
        }
        int result;
        std::string read;
        if (write)
            result = wide ? con_write_block_wide(left, top, right, bottom, wide_cells.data())
                          : con_write_block(left, top, right, bottom, narrow_cells.data());
        else if (wide)
            result = con_read_block_wide(left, top, right, bottom, wide_cells.data()),
            read = hex(wide_cells.data(), count * sizeof(CHAR_INFO));
        else
            result = con_read_block(left, top, right, bottom, narrow_cells.data()),
            read = hex(narrow_cells.data(), count * sizeof(con_cell));
        fprintf(out, "step %d %s%s %d %d %d %d -> %d %s\n", number,
                write ? "write_block" : "read_block", wide ? "_wide" : "", left, top, right, bottom,
                result, read.c_str());
        break;
    }
    case 13:
    case 14: { /* moves, overlapping or not */
        int left = edge(r, width) - (r.one_in(4) ? 3 : 0), top = edge(r, height);
        int right = left + r.below(20), bottom = top + r.below(10);
        int to_left = 1 + r.below(width + 2), to_top = 1 + r.below(height + 2);
        /* Only the part of the source inside the buffer moves, its corner
         * shifted with the source's clipped corner. A destination left of
         * or above the buffer: see the blocks above. */
        if (left < 1)
            to_left += 1 - left;
        int result = con_move_block(left, top, right, bottom, to_left, to_top);
        fprintf(out, "step %d move_block %d %d %d %d %d %d -> %d\n", number, left, top, right,
                bottom, to_left, to_top, result);
        break;
    }
    case 20:
    case 21: { /* the platform's block calls with any region, origin and array */
        region_step(r, out, number);
        break;
    }
    case 22: /* the platform's fills with any start and length */ fill_step(r, out, number); break;
    default: { /* text, wrapping at the right edge and reaching the bottom */
#if defined(ON_TERMINAL)
        /* A two-cell unit in the last column, of the last row at times. */
        if (r.one_in(6)) {
            const WCHAR wide_unit[] = {beyond_8_bits(r), 0};
            int row = r.one_in(2) ? height : 1 + r.below(height);
            con_goto(width, row);
            con_write_string_wide(wide_unit);
            fprintf(out, "step %d write_string_wide at %d %d %s\n", number, width, row,
                    hex(wide_unit, sizeof(WCHAR)).c_str());
            break;
        }
#endif
        if (r.one_in(3))
            con_goto(width - r.below(4), r.one_in(2) ? height : window_height);
        bool wide = r.one_in(3);
        std::string narrow = narrow_text(r);
        std::vector<WCHAR> units = wide_text(r);
        if (wide ? scrolls(units.data()) : scrolls(narrow.c_str()))
            con_normal_attribute();
        if (wide)
            con_write_string_wide(units.data());
        else
            con_write_string(narrow.c_str());
        fprintf(out, "step %d write_string%s %s\n", number, wide ? "_wide" : "",
                wide ? hex(units.data(), (units.size() - 1) * sizeof(WCHAR)).c_str()
                     : hex(narrow.data(), narrow.size()).c_str());
        break;
    }
    }
    record.state();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5)
        return 2;
    unsigned long first = strtoul(argv[1], nullptr, 10);
    int seeds = atoi(argv[2]), steps = atoi(argv[3]);
    FILE *out = fopen(argv[4], "wb");
    if (out == nullptr)
        return 2;
#ifdef _WIN32
    /* The console converts 8-bit characters through its code page; both
     * consoles use Latin-1, which the simulated one has. */
    const UINT latin_1 = 28591;
    SetConsoleOutputCP(latin_1);
    SetConsoleCP(latin_1);
#endif
    for (unsigned long seed = first; seed < first + static_cast<unsigned long>(seeds); ++seed) {
        if (!set_up()) {
            fprintf(out, "seed %lu: the console cannot be set up\n", seed);
            return 1;
        }
        fprintf(out, "seed %lu\n", seed);
        random_numbers r{seed};
        recorder record{out, {}};
        record.state();
        for (int i = 0; i < steps; ++i)
            step(r, record, i);
    }
#if defined(ON_TERMINAL)
    /* The terminal platform draws what a handle changed when it closes. */
    CloseHandle(console_handle);
#endif
    fclose(out);
    return 0;
}

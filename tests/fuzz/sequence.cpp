/* Runs a sequence of library operations, decoded from bytes, on the
 * simulated console, and checks after every operation what must hold
 * whatever the operations and their arguments were:
 *   - no console handle is left open and no temporary cells are held;
 *   - a hidden read gives at most 8 units, terminated;
 *   - no cell outside what the operation may change, by its own contract,
 *     has changed;
 *   - while no fault switch is on, the cells that the operation must set
 *     hold what a plain reference model of it gives: a block write's cells
 *     inside the buffer, a fill's run, a move's destination.
 * A violation is reported on standard error and the process aborts, so that
 * the fuzzer keeps the input; the sanitizers report the rest.
 *
 * The bytes decode as: the console (size, window, cursor, attribute), then
 * steps until the bytes run out, each an operation with its arguments, a
 * fault switch, or keys for the hidden reads. Arguments come from a table
 * of values at the edges (0, -1, the buffer's edges and their neighbours,
 * 32767, 32768, INT_MIN, INT_MAX, ...) or straight from the bytes. */
#include "sequence.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console.h"
#include "sim.h"
#include "test_heap.h"

namespace {

const int most_steps = 400;
const size_t largest_caller_array = 1 << 16; /* cells the decoder will hand over */

/* The bytes, taken in order; zeros once they run out. */
struct reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    int32_t whole() { return static_cast<int32_t>(word() | static_cast<uint32_t>(word()) << 16); }
    int below(int n) { return n > 0 ? byte() % n : 0; }
};

/* A position or edge argument: mostly from the values where faults live. */
int argument(reader &in, int extent) {
    const int edges[] = {0,          1,       -1,      2,           extent - 1, extent,
                         extent + 1, 32767,   32768,   -32768,      -32769,     65535,
                         65536,      INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    const int choices = sizeof edges / sizeof edges[0];
    int pick = in.byte();
    if (pick < 3 * choices)
        return edges[pick % choices];
    if (pick < 250)
        return pick % (extent + 3) - 1; /* somewhere in or just around the buffer */
    return in.whole();
}

/* What an operation may change, given the console before it. */
enum class reach {
    nothing,    /* no cell */
    everything, /* any cell: text output can scroll the whole buffer */
    row_end,    /* the cursor's row from the cursor to the last column */
    deleted,    /* the window's columns, from the cursor's row to the window's bottom */
    inserted,   /* the same and the row below the window */
    block,      /* the block given by the first four arguments */
    moved       /* the destination of a move */
};

enum class op {
    cursor_column,
    cursor_row,
    go_to,
    set_attribute,
    normal_attribute,
    high_intensity,
    low_intensity,
    set_foreground,
    set_background,
    get_text_info,
    set_cursor_shape,
    clear_to_line_end,
    clear_screen,
    reset,
    delete_line,
    insert_line,
    read_block,
    read_block_wide,
    write_block,
    write_block_wide,
    move_block,
    write_string,
    write_string_wide,
    read_hidden,
    read_hidden_wide,
    count_
};

/* Each operation beside what it may change. */
const struct {
    op operation;
    reach may_change;
} operations[] = {
    {op::cursor_column, reach::nothing},
    {op::cursor_row, reach::nothing},
    {op::go_to, reach::nothing},
    {op::set_attribute, reach::nothing},
    {op::normal_attribute, reach::nothing},
    {op::high_intensity, reach::nothing},
    {op::low_intensity, reach::nothing},
    {op::set_foreground, reach::nothing},
    {op::set_background, reach::nothing},
    {op::get_text_info, reach::nothing},
    {op::set_cursor_shape, reach::nothing},
    {op::clear_to_line_end, reach::row_end},
    {op::clear_screen, reach::everything},
    {op::reset, reach::everything},
    {op::delete_line, reach::deleted},
    {op::insert_line, reach::inserted},
    {op::read_block, reach::nothing},
    {op::read_block_wide, reach::nothing},
    {op::write_block, reach::block},
    {op::write_block_wide, reach::block},
    {op::move_block, reach::moved},
    {op::write_string, reach::everything},
    {op::write_string_wide, reach::everything},
    {op::read_hidden, reach::everything},
    {op::read_hidden_wide, reach::everything},
};
static_assert(sizeof operations / sizeof operations[0] == static_cast<size_t>(op::count_),
              "every operation has its reach");

struct rectangle {
    long long left, top, right, bottom; /* 0-based, inclusive */
};

/* The cells that the step may change, as at most one rectangle; false for
 * none, true with the whole buffer for everything. */
bool changeable(reach r, const int *arguments, rectangle *area) {
    long long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = arguments[i];
    COORD cursor = sim::cursor();
    SMALL_RECT window = sim::window();
    long long width = sim::width(), height = sim::height();
    switch (r) {
    case reach::nothing: return false;
    case reach::everything: *area = {0, 0, width - 1, height - 1}; return true;
    case reach::row_end: *area = {cursor.X, cursor.Y, width - 1, cursor.Y}; return true;
    case reach::deleted: *area = {window.Left, cursor.Y, window.Right, window.Bottom}; return true;
    case reach::inserted:
        *area = {window.Left, cursor.Y, window.Right, window.Bottom + 1LL};
        return true;
    case reach::block: *area = {a[0] - 1, a[1] - 1, a[2] - 1, a[3] - 1}; return true;
    case reach::moved:
        *area = {a[4] - 1, a[5] - 1, a[4] - 1 + (a[2] - a[0]), a[5] - 1 + (a[3] - a[1])};
        return true;
    }
    return true;
}

/* The fault switches that are on: while any is, an operation may do less
 * than its whole work. */
struct switches {
    std::vector<int> on;
    void set(int which, bool now) {
        for (size_t i = 0; i < on.size(); ++i)
            if (on[i] == which) {
                if (!now)
                    on.erase(on.begin() + static_cast<long>(i));
                return;
            }
        if (now)
            on.push_back(which);
    }
} faults;

[[noreturn]] void violated(const char *what, int step, op operation, const int *a) {
    fprintf(stderr, "step %d, operation %d (%d, %d, %d, %d, %d, %d) on %d x %d: %s\n", step,
            static_cast<int>(operation), a[0], a[1], a[2], a[3], a[4], a[5], sim::width(),
            sim::height(), what);
    abort();
}

/* The cells as they stood before the step: kept from one step to the next
 * and copied again only when a step changed any, so that a step that
 * changes none costs one comparison. */
std::vector<CHAR_INFO> shadow;

void take_shadow() {
    shadow.assign(sim::cells(), sim::cells() + static_cast<size_t>(sim::width()) * sim::height());
}

/* Cells for a block, or none where the caller could not sensibly hold
 * them: keeping the array to the block's size is the caller's part. */
template <typename Cell> bool caller_array(const int *a, std::vector<Cell> *cells, reader &in) {
    const long long largest = largest_caller_array;
    long long width = a[2] - 1LL * a[0] + 1, height = a[3] - 1LL * a[1] + 1;
    if (width < 1 || height < 1 || width > largest || height > largest || width * height > largest)
        return false;
    cells->resize(static_cast<size_t>(width * height));
    for (Cell &cell : *cells)
        for (size_t i = 0; i < sizeof cell; ++i)
            reinterpret_cast<uint8_t *>(&cell)[i] = in.byte();
    return true;
}

/* Text of up to 15 units, from the bytes: control characters, Latin-1 and
 * units beyond it among them. */
template <typename Unit> std::vector<Unit> text(reader &in) {
    std::vector<Unit> units(static_cast<size_t>(in.below(16)));
    for (Unit &unit : units) {
        unsigned pick = in.byte();
        unit = static_cast<Unit>(pick < 200 ? pick : sizeof(Unit) > 1 ? in.word() : pick);
        if (unit == 0)
            unit = ' ';
    }
    units.push_back(0);
    return units;
}

template <typename Unit>
void check_hidden(const Unit *result, int step, op operation, const int *a) {
    const int longest = 8;
    for (int i = 0; i <= longest; ++i)
        if (result[i] == 0)
            return;
    violated("a hidden read gave more than 8 units, or no terminator", step, operation, a);
}

/* The reference model: what the operation must have left in the cells that
 * it sets, from the console before it. It hands over those cells inside the
 * buffer a row at a time, must(x, y, cells, count), so that the check costs
 * one comparison a row. */
CHAR_INFO cell_of(WCHAR character, WORD attribute) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = character;
    cell.Attributes = attribute;
    return cell;
}

std::vector<CHAR_INFO> row; /* the row being handed over */

template <typename Must>
void reference(op operation, const int *a, const std::vector<CHAR_INFO> &before,
               const std::vector<con_cell> &narrow, const std::vector<CHAR_INFO> &wide,
               COORD cursor, WORD attribute, Must must) {
    const long long width = sim::width(), height = sim::height();
    const long long largest_side = 32767;
    row.resize(static_cast<size_t>(width));
    auto repeated = [&](long long x, long long y, long long count, CHAR_INFO cell) {
        std::fill(row.begin(), row.begin() + count, cell);
        must(x, y, row.data(), count);
    };
    switch (operation) {
    case op::write_block:
    case op::write_block_wide: {
        long long left = a[0] - 1LL, top = a[1] - 1LL, right = a[2] - 1LL, bottom = a[3] - 1LL;
        long long w = right - left + 1, h = bottom - top + 1;
        if (w < 1 || h < 1 || w > largest_side || h > largest_side)
            return;
        long long first_x = left < 0 ? 0 : left, last_x = right < width ? right : width - 1;
        if (last_x < first_x)
            return;
        for (long long y = top < 0 ? 0 : top; y <= bottom && y < height; ++y) {
            for (long long x = first_x; x <= last_x; ++x) {
                size_t i = static_cast<size_t>((y - top) * w + (x - left));
                row[static_cast<size_t>(x - first_x)] =
                    operation == op::write_block
                        ? cell_of(narrow[i].character, narrow[i].attribute)
                        : cell_of(wide[i].Char.UnicodeChar, wide[i].Attributes);
            }
            must(first_x, y, row.data(), last_x - first_x + 1);
        }
        return;
    }
    case op::clear_to_line_end:
        repeated(cursor.X, cursor.Y, width - cursor.X, cell_of(' ', attribute));
        return;
    case op::clear_screen:
    case op::reset:
        for (long long y = 0; y < height; ++y)
            repeated(0, y, width, cell_of(' ', operation == op::reset ? 7 : attribute));
        return;
    case op::move_block: {
        /* The source's part inside the buffer, every cell as it was,
         * lands from the destination's corner shifted as the source's
         * clipped corner. */
        long long left = a[0], top = a[1], right = a[2], bottom = a[3];
        if (right - left + 1 < 1 || bottom - top + 1 < 1 || right - left + 1 > largest_side ||
            bottom - top + 1 > largest_side)
            return;
        long long first_x = left < 1 ? 1 : left, first_y = top < 1 ? 1 : top;
        long long last_x = right < width ? right : width,
                  last_y = bottom < height ? bottom : height;
        if (last_x < first_x || last_y < first_y)
            return;
        /* 0-based: the source's columns from, and where they land. */
        long long from_x = first_x - 1, to_x = a[4] + (first_x - left) - 1;
        long long to_y = a[5] + (first_y - top) - 1;
        long long shown_from = to_x < 0 ? -to_x : 0; /* source columns left of the buffer */
        long long shown_to = last_x - first_x;
        if (to_x + shown_to >= width)
            shown_to = width - 1 - to_x;
        if (shown_to < shown_from)
            return;
        for (long long y = first_y - 1; y < last_y; ++y) {
            long long dy = to_y + (y - (first_y - 1));
            if (dy < 0 || dy >= height)
                continue;
            for (long long i = shown_from; i <= shown_to; ++i) {
                row[static_cast<size_t>(i - shown_from)] =
                    before[static_cast<size_t>(y * width + from_x + i)];
            }
            must(to_x + shown_from, dy, row.data(), shown_to - shown_from + 1);
        }
        return;
    }
    default: return;
    }
}

void run_step(reader &in, int step) {
    int kind = in.byte();
    if (kind >= 230) { /* a fault switch */
        int which = in.byte();
        bool on = which & 1;
        const int opens = 1000, heap = 2000; /* apart from the calls' numbers */
        switch (which >> 1 & 3) {
        case 0:
            sim::refuse_open(which & 2 ? "CONIN$" : "CONOUT$", on);
            faults.set(opens + (which & 2), on);
            return;
        case 1:
            sim::refuse(sim::call::GetConsoleScreenBufferInfo, on);
            faults.set(static_cast<int>(sim::call::GetConsoleScreenBufferInfo), on);
            return;
        case 2:
            test_heap::refuse(on);
            faults.set(heap, on);
            return;
        default: {
            /* Any call but the close, whose refusal would leave the handle
             * open whatever the library did. */
            auto f = static_cast<sim::call>(in.below(static_cast<int>(sim::call::count_)));
            if (f != sim::call::CloseHandle) {
                sim::refuse(f, on);
                faults.set(static_cast<int>(f), on);
            }
            return;
        }
        }
    }
    if (kind >= 215) { /* keys for the hidden reads */
        std::vector<WCHAR> keys = text<WCHAR>(in);
        std::u16string typed;
        for (WCHAR key : keys)
            if (key != 0)
                typed += static_cast<char16_t>(key);
        if (kind & 1)
            sim::type_ahead(typed);
        else
            sim::type_during_read(typed);
        if (kind & 2)
            sim::store_nothing_on_read(in.below(64));
        return;
    }

    op operation = static_cast<op>(kind % static_cast<int>(op::count_));
    int a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = argument(in, i % 2 == 0 ? sim::width() : sim::height());
    rectangle area;
    bool some = changeable(operations[static_cast<int>(operation)].may_change, a, &area);
    const std::vector<CHAR_INFO> &before = shadow;
    COORD cursor_before = sim::cursor();
    WORD attribute_before = sim::attribute();
    std::vector<con_cell> narrow;
    std::vector<CHAR_INFO> wide;

    switch (operation) {
    case op::cursor_column: con_cursor_column(); break;
    case op::cursor_row: con_cursor_row(); break;
    case op::go_to: con_goto(a[0], a[1]); break;
    case op::set_attribute: con_set_attribute(static_cast<uint16_t>(a[0])); break;
    case op::normal_attribute: con_normal_attribute(); break;
    case op::high_intensity: con_high_intensity(); break;
    case op::low_intensity: con_low_intensity(); break;
    case op::set_foreground: con_set_foreground(a[0]); break;
    case op::set_background: con_set_background(a[0]); break;
    case op::get_text_info: {
        con_text_info info;
        con_get_text_info(&info);
        break;
    }
    case op::set_cursor_shape: con_set_cursor_shape(a[0] % 8 == 0 ? a[1] : a[0] & 3); break;
    case op::clear_to_line_end: con_clear_to_line_end(); break;
    case op::clear_screen: con_clear_screen(); break;
    case op::reset: con_reset(); break;
    case op::delete_line: con_delete_line(); break;
    case op::insert_line: con_insert_line(); break;
    case op::read_block:
    case op::write_block: {
        if (!caller_array(a, &narrow, in))
            return;
        if (operation == op::read_block)
            con_read_block(a[0], a[1], a[2], a[3], narrow.data());
        else
            con_write_block(a[0], a[1], a[2], a[3], narrow.data());
        break;
    }
    case op::read_block_wide:
    case op::write_block_wide: {
        if (!caller_array(a, &wide, in))
            return;
        if (operation == op::read_block_wide)
            con_read_block_wide(a[0], a[1], a[2], a[3], wide.data());
        else
            con_write_block_wide(a[0], a[1], a[2], a[3], wide.data());
        break;
    }
    case op::move_block: con_move_block(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case op::write_string: con_write_string(text<char>(in).data()); break;
    case op::write_string_wide: con_write_string_wide(text<WCHAR>(in).data()); break;
    case op::read_hidden:
        check_hidden(con_read_hidden(text<char>(in).data()), step, operation, a);
        break;
    case op::read_hidden_wide:
        check_hidden(con_read_hidden_wide(text<WCHAR>(in).data()), step, operation, a);
        break;
    case op::count_: break;
    }

    if (sim::open_handles() != 0)
        violated("a console handle was left open", step, operation, a);
    if (test_heap::outstanding() != 0)
        violated("temporary cells were not given back", step, operation, a);
    const CHAR_INFO *after = sim::cells();
    if (faults.on.empty())
        reference(operation, a, before, narrow, wide, cursor_before, attribute_before,
                  [&](long long x, long long y, const CHAR_INFO *want, long long count) {
                      const CHAR_INFO *got = after + y * sim::width() + x;
                      if (memcmp(got, want, static_cast<size_t>(count) * sizeof *got) == 0)
                          return;
                      long long i = 0;
                      while (i < count && got[i].Char.UnicodeChar == want[i].Char.UnicodeChar &&
                             got[i].Attributes == want[i].Attributes)
                          ++i;
                      if (i == count)
                          return;
                      fprintf(stderr, "cell (%lld, %lld) holds %04X in %04X, not %04X in %04X\n",
                              x + i, y, got[i].Char.UnicodeChar, got[i].Attributes,
                              want[i].Char.UnicodeChar, want[i].Attributes);
                      violated("a cell that the operation sets does not hold what it must", step,
                               operation, a);
                  });
    if (memcmp(after, before.data(), before.size() * sizeof(CHAR_INFO)) == 0)
        return;
    /* Row by row, the runs outside the area compared whole; a cell is looked
     * at alone only in a run that differs. */
    const long long width = sim::width();
    for (long long y = 0; y < sim::height(); ++y) {
        const CHAR_INFO *now = after + y * width, *was = before.data() + y * width;
        bool crossed = some && y >= area.top && y <= area.bottom;
        long long from = crossed ? (area.left < 0 ? 0 : area.left) : width;
        long long to = crossed ? (area.right >= width ? width - 1 : area.right) : width - 1;
        const long long runs[2][2] = {{0, from < width ? from : width},
                                      {to + 1 > 0 ? to + 1 : 0, width}};
        for (const auto &run : runs) {
            if (run[0] >= run[1] ||
                memcmp(now + run[0], was + run[0], (run[1] - run[0]) * sizeof(CHAR_INFO)) == 0)
                continue;
            for (long long x = run[0]; x < run[1]; ++x)
                if (now[x].Char.UnicodeChar != was[x].Char.UnicodeChar ||
                    now[x].Attributes != was[x].Attributes) {
                    fprintf(stderr, "cell (%lld, %lld) changed\n", x, y);
                    violated("a cell outside what the operation may change has changed", step,
                             operation, a);
                }
        }
    }
    take_shadow();
}

} // namespace

void run_sequence(const uint8_t *data, size_t size) {
    reader in{data, size};
    /* The console: mostly small, since the operations that cover the whole
     * buffer cost a cell each; now and then up to 300 x 300, or far wider or
     * taller and narrow the other way. */
    int limit = in.byte() < 8 ? 300 : 40;
    int width = 1 + in.word() % limit, height = 1 + in.word() % limit;
    switch (in.byte() % 64) {
    case 0: width = 1000, height = 1 + height % 4; break;
    case 1: height = 1000, width = 1 + width % 4; break;
    case 2: width = 32767, height = 1; break;
    }
    sim::reset(width, height);
    test_heap::reset();
    faults.on.clear();
    SHORT left = static_cast<SHORT>(in.word() % width),
          top = static_cast<SHORT>(in.word() % height);
    SHORT right = static_cast<SHORT>(left + in.word() % (width - left));
    SHORT bottom = static_cast<SHORT>(top + in.word() % (height - top));
    sim::set_window(SMALL_RECT{left, top, right, bottom});
    sim::set_cursor(in.word() % width, in.word() % height);
    sim::set_attribute(in.word());
    take_shadow();

    for (int step = 0; step < most_steps && !in.done(); ++step)
        run_step(in, step);

    /* A run ends holding no memory, so that the fuzzer, which runs an input
     * again whenever it ends with more allocations than it began with,
     * looking for a leak, has no cause to. */
    sim::release();
    std::vector<CHAR_INFO>().swap(shadow);
    std::vector<CHAR_INFO>().swap(row);
    std::vector<int>().swap(faults.on);
}

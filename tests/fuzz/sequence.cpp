/* Runs a sequence of library operations, decoded from bytes, on the
 * simulated console, and checks after every operation what must hold
 * whatever the operations and their arguments were:
 *   - no console handle is left open and no temporary cells are held;
 *   - a hidden read gives at most 8 units, terminated;
 *   - no cell outside what the operation may change, by its own contract,
 *     has changed.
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
    bool holds(long long x, long long y) const {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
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

[[noreturn]] void violated(const char *what, int step, op operation, const int *a) {
    fprintf(stderr, "step %d, operation %d (%d, %d, %d, %d, %d, %d) on %d x %d: %s\n", step,
            static_cast<int>(operation), a[0], a[1], a[2], a[3], a[4], a[5], sim::width(),
            sim::height(), what);
    abort();
}

std::vector<CHAR_INFO> snapshot() {
    return std::vector<CHAR_INFO>(sim::cells(),
                                  sim::cells() + static_cast<size_t>(sim::width()) * sim::height());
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

void run_step(reader &in, int step) {
    int kind = in.byte();
    if (kind >= 230) { /* a fault switch */
        int which = in.byte();
        bool on = which & 1;
        switch (which >> 1 & 3) {
        case 0: sim::refuse_open(which & 2 ? "CONIN$" : "CONOUT$", on); return;
        case 1: sim::refuse(sim::call::GetConsoleScreenBufferInfo, on); return;
        case 2: test_heap::refuse(on); return;
        default: {
            /* Any call but the close, whose refusal would leave the handle
             * open whatever the library did. */
            auto f = static_cast<sim::call>(in.below(static_cast<int>(sim::call::count_)));
            if (f != sim::call::CloseHandle)
                sim::refuse(f, on);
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
    std::vector<CHAR_INFO> before = snapshot();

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
        std::vector<con_cell> cells;
        if (!caller_array(a, &cells, in))
            return;
        if (operation == op::read_block)
            con_read_block(a[0], a[1], a[2], a[3], cells.data());
        else
            con_write_block(a[0], a[1], a[2], a[3], cells.data());
        break;
    }
    case op::read_block_wide:
    case op::write_block_wide: {
        std::vector<CHAR_INFO> cells;
        if (!caller_array(a, &cells, in))
            return;
        if (operation == op::read_block_wide)
            con_read_block_wide(a[0], a[1], a[2], a[3], cells.data());
        else
            con_write_block_wide(a[0], a[1], a[2], a[3], cells.data());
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
    std::vector<CHAR_INFO> after = snapshot();
    if (memcmp(after.data(), before.data(), after.size() * sizeof(CHAR_INFO)) == 0)
        return;
    for (int y = 0; y < sim::height(); ++y)
        for (int x = 0; x < sim::width(); ++x) {
            size_t i = static_cast<size_t>(y) * sim::width() + x;
            bool changed = after[i].Char.UnicodeChar != before[i].Char.UnicodeChar ||
                           after[i].Attributes != before[i].Attributes;
            if (changed && !(some && area.holds(x, y))) {
                fprintf(stderr, "cell (%d, %d) changed\n", x, y);
                violated("a cell outside what the operation may change has changed", step,
                         operation, a);
            }
        }
}

} // namespace

void run_sequence(const uint8_t *data, size_t size) {
    reader in{data, size};
    /* The console: mostly small, up to 300 x 300, and now and then far
     * wider or taller and narrow the other way. */
    int limit = in.byte() < 32 ? 300 : 40;
    int width = 1 + in.word() % limit, height = 1 + in.word() % limit;
    switch (in.byte() % 16) {
    case 0: width = 1000, height = 1 + height % 4; break;
    case 1: height = 1000, width = 1 + width % 4; break;
    case 2: width = 32767, height = 1; break;
    }
    sim::reset(width, height);
    test_heap::reset();
    SHORT left = static_cast<SHORT>(in.word() % width),
          top = static_cast<SHORT>(in.word() % height);
    SHORT right = static_cast<SHORT>(left + in.word() % (width - left));
    SHORT bottom = static_cast<SHORT>(top + in.word() % (height - top));
    sim::set_window(SMALL_RECT{left, top, right, bottom});
    sim::set_cursor(in.word() % width, in.word() % height);
    sim::set_attribute(in.word());

    for (int step = 0; step < most_steps && !in.done(); ++step)
        run_step(in, step);
}

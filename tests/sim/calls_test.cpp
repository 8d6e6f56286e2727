/* Each operation held to the platform calls it makes, on the simulated
 * console, which counts them. */
#include <functional>
#include <utility>

#include "console.h"
#include "console_fixture.h"
#include "sim.h"
#include "test_heap.h"

namespace {

using sim::call;
using calls = std::vector<std::pair<call, int>>;

// One table row: an operation, the calls it must make and how often it opens the console. Reset,
// for example, opens three times, since it is made of three operations' worth of opens, while an
// unknown cursor shape opens none.
struct calls_case {
    const char *name;
    std::function<void()> operation;
    // Only counts are compared, not the order of the calls. List a call once at most: a second
    // entry for it would be added to the total again and fail the test.
    calls expected; /* besides one CreateFileA and one CloseHandle per open */
    int opens;
};

// Sized for the 2 by 2 blocks that the table reads and writes, (1, 1) to (2, 2) inclusive. They
// stand outside the test because the table's lambdas capture nothing.
con_cell narrow[4];
CHAR_INFO cells[4];

class PlatformCallsTest : public ConsoleTest, public ::testing::WithParamInterface<calls_case> {};

// The simulator's counts are not cleared here, so the comparisons hold only while the fixture's
// set-up leaves them at zero.
TEST_P(PlatformCallsTest, MakesExactlyItsCalls) {
    const calls_case &c = GetParam();
    // Comes right before the operation, so that the heap check at the end concerns this
    // operation's memory alone.
    test_heap::reset();
    c.operation();
    // Each open stands for two calls, the open and its close. Reset has 3 opens and 6 listed
    // calls, which makes 12.
    int total = 2 * c.opens;
    EXPECT_EQ(sim::calls(call::CreateFileA), c.opens) << c.name;
    EXPECT_EQ(sim::calls(call::CloseHandle), c.opens) << c.name;
    for (const auto &expected : c.expected) {
        EXPECT_EQ(sim::calls(expected.first), expected.second)
            << c.name << ", call " << static_cast<int>(expected.first);
        total += expected.second;
    }
    // The loop looks only at listed calls; this sum catches the others. A goto is allowed 2 + 1 =
    // 3 calls, so a stray query would make 4 and fail here. The string length calls count too,
    // which is why the table lists them.
    EXPECT_EQ(sim::console_calls(), total) << c.name << ": calls besides these";
    EXPECT_EQ(test_heap::outstanding(), 0) << c.name;
}

const call query = call::GetConsoleScreenBufferInfo;
const call set_attribute = call::SetConsoleTextAttribute;
const call set_position = call::SetConsoleCursorPosition;
const call fill_characters = call::FillConsoleOutputCharacterA;
const call fill_attributes = call::FillConsoleOutputAttribute;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Operations, PlatformCallsTest,
    ::testing::Values(
        calls_case{"cursor column", [] { con_cursor_column(); }, {{query, 1}}, 1},
        calls_case{"cursor row", [] { con_cursor_row(); }, {{query, 1}}, 1},
        calls_case{"goto", [] { con_goto(3, 4); }, {{set_position, 1}}, 1},
        calls_case{"set attribute", [] { con_set_attribute(9); }, {{set_attribute, 1}}, 1},
        calls_case{"normal attribute", [] { con_normal_attribute(); }, {{set_attribute, 1}}, 1},
        calls_case{"foreground", [] { con_set_foreground(2); }, {{query, 1}, {set_attribute, 1}}, 1},
        calls_case{"background", [] { con_set_background(2); }, {{query, 1}, {set_attribute, 1}}, 1},
        calls_case{"high intensity", [] { con_high_intensity(); }, {{query, 1}, {set_attribute, 1}}, 1},
        calls_case{"low intensity", [] { con_low_intensity(); }, {{query, 1}, {set_attribute, 1}}, 1},
        calls_case{"text info", [] { con_text_info r; con_get_text_info(&r); }, {{query, 1}}, 1},
        calls_case{"cursor shape", [] { con_set_cursor_shape(CON_CURSOR_SOLID); },
                   {{call::SetConsoleCursorInfo, 1}}, 1},
        calls_case{"unknown cursor shape: no call at all", [] { con_set_cursor_shape(7); }, {}, 0},
        calls_case{"clear to line end", [] { con_clear_to_line_end(); },
                   {{query, 1}, {fill_characters, 1}, {fill_attributes, 1}}, 1},
        calls_case{"clear screen", [] { con_clear_screen(); },
                   {{query, 1}, {fill_characters, 1}, {fill_attributes, 1}, {set_position, 1}}, 1},
        calls_case{"reset", [] { con_reset(); },
                   {{set_attribute, 1}, {query, 1}, {fill_characters, 1}, {fill_attributes, 1},
                    {set_position, 1}, {call::SetConsoleCursorInfo, 1}}, 3},
        calls_case{"delete line", [] { con_delete_line(); },
                   {{query, 1}, {call::ScrollConsoleScreenBufferA, 1}}, 1},
        calls_case{"insert line", [] { con_insert_line(); },
                   {{query, 1}, {call::ScrollConsoleScreenBufferA, 1}}, 1},
        calls_case{"read block", [] { con_read_block(1, 1, 2, 2, narrow); },
                   {{call::ReadConsoleOutputA, 1}}, 1},
        calls_case{"write block", [] { con_write_block(1, 1, 2, 2, narrow); },
                   {{call::WriteConsoleOutputA, 1}}, 1},
        calls_case{"read block wide", [] { con_read_block_wide(1, 1, 2, 2, cells); },
                   {{call::ReadConsoleOutputW, 1}}, 1},
        calls_case{"write block wide", [] { con_write_block_wide(1, 1, 2, 2, cells); },
                   {{call::WriteConsoleOutputW, 1}}, 1},
        calls_case{"move block", [] { con_move_block(1, 1, 2, 2, 5, 5); },
                   {{query, 1}, {call::ReadConsoleOutputW, 1}, {call::WriteConsoleOutputW, 1}}, 1},
        calls_case{"write string", [] { con_write_string("abc"); },
                   {{call::lstrlenA, 1}, {call::WriteConsoleA, 1}}, 1},
        calls_case{"write string wide", [] { con_write_string_wide(nullptr); },
                   {{call::lstrlenW, 1}, {call::WriteConsoleW, 1}}, 1}));
// clang-format on

TEST_F(ConsoleTest, DeleteOnTheBottomRowBlanksWithTwoFills) {
    // Row 24, counted from 0, is the last of 25: no row below it could move up, so nothing is
    // scrolled and the row is filled instead, once for characters and once for attributes.
    fixture::set_cursor(0, 24);
    con_delete_line();
    EXPECT_EQ(sim::calls(call::ScrollConsoleScreenBufferA), 0);
    EXPECT_EQ(sim::calls(call::FillConsoleOutputCharacterA), 1);
    EXPECT_EQ(sim::calls(call::FillConsoleOutputAttribute), 1);
}

TEST_F(ConsoleTest, DevicesAreOpenedForReadingAndWritingInheritably) {
    con_goto(2, 2);
    const sim::open_arguments &open = sim::last_open();
    EXPECT_EQ(open.name, "CONOUT$");
    // GENERIC_READ | GENERIC_WRITE. Below, share 3 is FILE_SHARE_READ | FILE_SHARE_WRITE and
    // creation 3 is OPEN_EXISTING.
    EXPECT_EQ(open.access, 0xC0000000u);
    EXPECT_EQ(open.share, 3u);
    EXPECT_EQ(open.creation, 3u);
    EXPECT_EQ(open.flags, 0u);
    EXPECT_EQ(open.template_file, nullptr);
    // An assertion that stops the test, since the fields below mean something only if security
    // attributes were passed.
    ASSERT_TRUE(open.has_security);
    EXPECT_EQ(open.security.nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_EQ(open.security.lpSecurityDescriptor, nullptr);
    EXPECT_EQ(open.security.bInheritHandle, TRUE);
}

} // namespace

namespace {

/* A cursor moved outside the window moves the window by as little as shows
 * it, each way: a fault there turns one of the directions round. */
TEST_F(ConsoleTest, WindowFollowsTheCursorEachWay) {
    const SMALL_RECT start = {100, 10, 179, 34};
    // con_goto counts from 1 and the window from 0. Column 31, row 5 is cell (30, 4), which
    // becomes the window's left top corner; column 190, row 50 is cell (189, 49), which becomes
    // its right bottom corner. The size stays 80 by 25.
    const struct {
        int column, row;
        SMALL_RECT window;
    } moves[] = {{31, 5, {30, 4, 109, 28}},      /* left of it and above */
                 {190, 50, {110, 25, 189, 49}},  /* right of it and below */
                 {150, 20, {100, 10, 179, 34}}}; /* inside: it stays */
    SET_UP_CONSOLE(200, 60);
    for (const auto &m : moves) {
        // Put back before each move. Otherwise the last one would start from the window at (110,
        // 25), and its cell (149, 19) would lie above that instead of inside.
        SET_WINDOW(start);
        con_goto(m.column, m.row);
        SMALL_RECT w = fixture::info().srWindow;
        // SMALL_RECT has no == of its own, hence the vectors. The outer parentheses keep the macro
        // from splitting its arguments at the commas within the braces.
        EXPECT_EQ((std::vector<int>{w.Left, w.Top, w.Right, w.Bottom}),
                  (std::vector<int>{m.window.Left, m.window.Top, m.window.Right, m.window.Bottom}))
            << "after con_goto(" << m.column << ", " << m.row << ")";
    }
}

} // namespace

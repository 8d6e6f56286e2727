/*
 * Checks which rows and columns move when a line is deleted or inserted. Each case fills the
 * buffer with known rows, sets the cursor and then the window, runs one operation through apply,
 * and compares the whole buffer with the expected rows. The first group uses a window as wide as
 * the buffer, so that one character can stand for a row, and also checks the attributes and the
 * cursor. The second uses a narrower window and compares full rows.
 */
#include "console.h"
#include "console_fixture.h"

namespace {

const WORD current = 0x811F;
const fixture::legend colours = {{'.', 0x0007}, {'#', current}};

enum class op { delete_line, insert_line };

void apply(op operation) {
    if (operation == op::delete_line)
        con_delete_line();
    else
        con_insert_line();
}

/* One character a row: the row's text where it is uniform, and '#' where the
 * row's attributes are all the current one, '.' where all 7. */
std::string attr_labels(int height) {
    std::string labels;
    // Expected strings hold only '.' and '#', so the '?' of a row with mixed attributes fails the
    // comparison.
    for (const std::string &row : fixture::attrs(0, height, colours))
        labels += row.find_first_not_of(row[0]) == std::string::npos ? row[0] : '?';
    return labels;
}

/* An 80 x 30 buffer whose rows are labelled; the window spans all columns. */
const std::string rows30 = "abcdefghijklmnopqrstuvwxyz0123";

struct shift_case {
    const char *name;
    op operation;
    // Rows are counted from 0 here and the bottom is included, while the case names count from 1:
    // cursor_row 9 is the name's row 10.
    SHORT window_top, window_bottom;
    int cursor_row;
    std::string text, attrs;
    const char *not_under_wine = nullptr; /* why the case is skipped there */
};

class LineShiftTest : public ConsoleTest, public ::testing::WithParamInterface<shift_case> {};

TEST_P(LineShiftTest, MovesTheRowsFromTheCursorToTheWindowsBottom) {
    const shift_case &c = GetParam();
    if (c.not_under_wine && fixture::under_wine())
        GTEST_SKIP() << c.not_under_wine;
    SET_UP_CONSOLE(80, 30);
    fixture::label_rows(rows30);
    fixture::set_attribute(current);
    fixture::set_cursor(33, c.cursor_row);
    // The window is set after the cursor because placing a cursor can move the window to show it.
    // In the other order the cases with the cursor above or below the window could lose the window
    // they name.
    SET_WINDOW(SMALL_RECT{0, c.window_top, 79, c.window_bottom});

    apply(c.operation);
    EXPECT_EQ(fixture::row_labels(), c.text) << c.name;
    EXPECT_EQ(attr_labels(30), c.attrs) << c.name;
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 33) << c.name;
    EXPECT_EQ(cursor.Y, c.cursor_row) << c.name;
}

const char *const wine_refuses_origin_outside =
    "Wine refuses a scroll whose destination origin lies outside the buffer";

// Delete at row 9 drops 'j', moves rows 10 to 24 up and blanks row 24. Insert there moves rows 9
// to 24 down, so 'y' lands on row 25, below the window, and replaces 'z'. The window's top plays
// no part: with the cursor at row 5 and the top at 10, rows still move from row 5. With the cursor
// below the window's bottom nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineShiftTest,
    ::testing::Values(
        shift_case{"delete, window rows 1-25, cursor row 10", op::delete_line, 0, 24, 9,
                   "abcdefghiklmnopqrstuvwxy z0123", "........................#....."},
        shift_case{"insert, window rows 1-25, cursor row 10", op::insert_line, 0, 24, 9,
                   "abcdefghi jklmnopqrstuvwxy0123", ".........#...................."},
        shift_case{"delete on the window's bottom row blanks it", op::delete_line, 0, 24, 24,
                   "abcdefghijklmnopqrstuvwx z0123", "........................#....."},
        shift_case{"insert on the window's bottom row", op::insert_line, 0, 24, 24,
                   "abcdefghijklmnopqrstuvwx y0123", "........................#....."},
        shift_case{"insert, window at the buffer's end", op::insert_line, 5, 29, 20,
                   "abcdefghijklmnopqrst uvwxyz012", "....................#........."},
        shift_case{"insert on the buffer's last row", op::insert_line, 5, 29, 29,
                   "abcdefghijklmnopqrstuvwxyz012 ", ".............................#",
                   wine_refuses_origin_outside},
        shift_case{"delete, cursor above the window", op::delete_line, 10, 24, 5,
                   "abcdeghijklmnopqrstuvwxy z0123", "........................#....."},
        shift_case{"insert, cursor above the window", op::insert_line, 10, 24, 5,
                   "abcde fghijklmnopqrstuvwxy0123", ".....#........................"},
        shift_case{"delete, cursor below the window", op::delete_line, 0, 19, 25, rows30,
                   std::string(30, '.')},
        shift_case{"insert, cursor below the window", op::insert_line, 0, 19, 25, rows30,
                   std::string(30, '.')}));

/* A buffer wider than its window, the window over columns 3 to 8 of rows 1
 * to 4: only the window's columns move. */
struct sideways_case {
    const char *name;
    op operation;
    std::vector<std::string> text;
};

class SidewaysTest : public ConsoleTest, public ::testing::WithParamInterface<sideways_case> {};

TEST_P(SidewaysTest, OnlyTheWindowsColumnsMove) {
    const sideways_case &c = GetParam();
    SET_UP_CONSOLE(12, 6);
    fixture::paint({"aaaaaaaaaaaa", "bbbbbbbbbbbb", "cccccccccccc", "dddddddddddd", "eeeeeeeeeeee",
                    "ffffffffffff"});
    fixture::set_cursor(0, 1);
    SET_WINDOW(SMALL_RECT{2, 0, 7, 3});
    apply(c.operation);
    EXPECT_EQ(fixture::text(0, 6), c.text) << c.name;
}

// Inserting at row 1 moves columns 2 to 7 of rows 1 to 3 down, so the 'd' cells land on row 4, one
// below the window. Columns 0, 1 and 8 to 11 keep their letters.
INSTANTIATE_TEST_SUITE_P(
    Columns, SidewaysTest,
    ::testing::Values(sideways_case{"delete",
                                    op::delete_line,
                                    {"aaaaaaaaaaaa", "bbccccccbbbb", "ccddddddcccc", "dd      dddd",
                                     "eeeeeeeeeeee", "ffffffffffff"}},
                      sideways_case{"insert",
                                    op::insert_line,
                                    {"aaaaaaaaaaaa", "bb      bbbb", "ccbbbbbbcccc", "ddccccccdddd",
                                     "eeddddddeeee", "ffffffffffff"}}));

} // namespace

#include "console.h"
#include "console_fixture.h"

namespace {

struct goto_case {
    int width, height;
    int column, row;       /* what con_goto is given */
    int to_column, to_row; /* where the cursor ends, 1-based */
};

class GotoTest : public ConsoleTest, public ::testing::WithParamInterface<goto_case> {};

/* The cursor starts at column 3, row 4 in each case. */
TEST_P(GotoTest, PlacesOrIsRefused) {
    const goto_case &c = GetParam();
    SET_UP_CONSOLE(c.width, c.height);
    fixture::set_cursor(2, 3);
    con_goto(c.column, c.row);
    EXPECT_EQ(con_cursor_column(), c.to_column);
    EXPECT_EQ(con_cursor_row(), c.to_row);
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X + 1, c.to_column);
    EXPECT_EQ(cursor.Y + 1, c.to_row);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, GotoTest,
    ::testing::Values(goto_case{80, 25, 5, 7, 5, 7},        /* inside */
                      goto_case{80, 25, 1, 1, 1, 1},        /* the top-left cell */
                      goto_case{80, 300, 80, 300, 80, 300}, /* the last cell, below the window */
                      goto_case{80, 25, 0, 5, 3, 4},        /* column 0: refused */
                      goto_case{80, 25, 5, 0, 3, 4},        /* row 0: refused */
                      goto_case{80, 25, 81, 5, 3, 4},       /* past the last column */
                      goto_case{80, 25, 5, 26, 3, 4},       /* past the last row */
                      goto_case{80, 25, 65537, 2, 1, 2}));  /* cut to 16 bits: column 1 */

TEST_F(ConsoleTest, RowsCountInTheWholeBufferNotTheWindow) {
    SET_UP_CONSOLE(80, 300);
    fixture::set_cursor(79, 299);
    SET_WINDOW(SMALL_RECT{0, 275, 79, 299});
    EXPECT_EQ(con_cursor_row(), 300);
    EXPECT_EQ(con_cursor_column(), 80);

    con_goto(1, 1); /* the buffer's top-left, though the window shows its end */
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 0);
    EXPECT_EQ(cursor.Y, 0);
}

} // namespace

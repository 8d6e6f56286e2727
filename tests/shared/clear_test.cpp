#include "console.h"
#include "console_fixture.h"

namespace {

const WORD current = 0x811F; /* bright white on blue, with two flag bits */
const fixture::legend colours = {{'.', 0x0007}, {'#', current}};

/* 12 x 4 buffer, window over columns 1 to 8 of rows 1 to 3. */
const std::vector<std::string> letters = {"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL",
                                          "MNOPQRSTUVWX"};

struct line_end_case {
    const char *name;
    int cursor_x, cursor_y;
    std::vector<std::string> text, attrs;
};

class ClearToLineEndTest : public ConsoleTest,
                           public ::testing::WithParamInterface<line_end_case> {};

TEST_P(ClearToLineEndTest, BlanksToTheBuffersLastColumn) {
    const line_end_case &c = GetParam();
    SET_UP_CONSOLE(12, 4);
    SET_WINDOW(SMALL_RECT{0, 0, 7, 2});
    fixture::paint(letters);
    fixture::set_attribute(current);
    fixture::set_cursor(c.cursor_x, c.cursor_y);

    con_clear_to_line_end();
    EXPECT_EQ(fixture::text(0, 4), c.text) << c.name;
    EXPECT_EQ(fixture::attrs(0, 4, colours), c.attrs) << c.name;
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, c.cursor_x) << c.name;
    EXPECT_EQ(cursor.Y, c.cursor_y) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, ClearToLineEndTest,
    ::testing::Values(
        line_end_case{"first column: the whole row, right of the window too",
                      0,
                      1,
                      {"abcdefghijkl", "            ", "ABCDEFGHIJKL", "MNOPQRSTUVWX"},
                      {"............", "############", "............", "............"}},
        line_end_case{"last column: that one cell",
                      11,
                      2,
                      {"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJK ", "MNOPQRSTUVWX"},
                      {"............", "............", "...........#", "............"}},
        line_end_case{"middle of the last row",
                      5,
                      3,
                      {"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL", "MNOPQ       "},
                      {"............", "............", "............", ".....#######"}}));

TEST_F(ConsoleTest, ClearScreenBlanksTheWholeBufferInTheCurrentAttribute) {
    SET_UP_CONSOLE(80, 300);
    fixture::label_rows(std::string(300, 'x'));
    fixture::set_attribute(current);
    fixture::set_cursor(40, 150);
    SET_WINDOW(SMALL_RECT{0, 140, 79, 164});

    con_clear_screen();
    std::vector<CHAR_INFO> all = fixture::cells();
    ASSERT_EQ(all.size(), 80u * 300u);
    size_t wrong = 0;
    for (const CHAR_INFO &c : all)
        wrong += c.Char.UnicodeChar != ' ' || c.Attributes != current;
    EXPECT_EQ(wrong, 0u) << "cells not blanked in the current attribute";
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 0);
    EXPECT_EQ(cursor.Y, 0);
}

TEST_F(ConsoleTest, ResetGivesNormalAttributeBlankScreenAndNormalCursor) {
    fixture::label_rows(std::string(25, 'x'));
    fixture::set_cursor(10, 10);
    con_set_cursor_shape(CON_CURSOR_SOLID);
    con_set_attribute(31);

    con_reset();
    EXPECT_EQ(fixture::row_labels(), std::string(25, ' '));
    EXPECT_EQ(fixture::attrs(0, 25, colours), std::vector<std::string>(25, std::string(80, '.')));
    CONSOLE_SCREEN_BUFFER_INFO after = fixture::info();
    EXPECT_EQ(after.wAttributes, 7);
    EXPECT_EQ(after.dwCursorPosition.X, 0);
    EXPECT_EQ(after.dwCursorPosition.Y, 0);
    CONSOLE_CURSOR_INFO cursor = fixture::cursor_info();
    EXPECT_EQ(cursor.dwSize, 10u);
    EXPECT_TRUE(cursor.bVisible);
}

} // namespace

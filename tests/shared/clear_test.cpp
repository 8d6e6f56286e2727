/*
 * Checks the operations that clear the console, then the platform's fills on their own. The
 * clearing tests give the cells known text, make one call, and read the cells and the cursor back
 * through the fixture. Attributes are compared as strings of legend characters, or cell by cell
 * for the largest buffer. The fill tests open the console themselves and compare its cells before
 * and after, treating the buffer as one run of cells in row order.
 */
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
    // Counting from 0, the window ends at column 7 and the buffer at column 11, so a clear that
    // stopped at the window's edge would leave four cells of the first case.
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

// The blank run is the buffer's width less the cursor's column: from column 5 it is 12 - 5 = 7
// cells, from column 11 just one.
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
    // Without this check an empty or short result could pass, since the loop counts only the cells
    // it is given.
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

    // The reset has to set the attribute before it clears, because the blanks take the current
    // one. Cells blanked under 31 would not be 0x0007 and would not read as '.'.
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

namespace {

/* The platform's fills themselves, on the 80 x 25 buffer: any length, any
 * start. The start is the cell start.Y * 80 + start.X of a row inside the
 * buffer, so a column past a row's end or left of its start is a cell of
 * another row; the run stops at the buffer's end. */
struct fill_case {
    const char *name;
    COORD start;
    DWORD length;
    // first is start.Y * 80 + start.X, and set is the length after the cut at cell 2000. Where set
    // is 0 no index is in the run, so first has no effect.
    int first, set;        /* the cells that the fill sets */
    bool wine_counts_more; /* Wine's console counts cells that it did not set */
};

class FillTest : public ConsoleTest, public ::testing::WithParamInterface<fill_case> {};

TEST_P(FillTest, SetsTheCellsOfTheRunUpToTheBuffersEndAndCountsThem) {
    const fill_case &c = GetParam();
    HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    fixture::label_rows(std::string(25, 'x'));
    const std::vector<CHAR_INFO> before = fixture::cells();
    // No case expects this count, so a fill that left its count unwritten would be noticed even
    // where 0 is expected.
    DWORD characters = 0xC0FFEE, attributes = 0xC0FFEE;
    BOOL filled_characters =
        FillConsoleOutputCharacterA(console, '*', c.length, c.start, &characters);
    BOOL filled_attributes =
        FillConsoleOutputAttribute(console, 0x4E, c.length, c.start, &attributes);
    CloseHandle(console);
    EXPECT_TRUE(filled_characters) << c.name;
    EXPECT_TRUE(filled_attributes) << c.name;
    // The flagged cases are those whose length exceeds the cells set, such as 10 asked for and 5
    // set. Under Wine only their counts go unchecked; the cells are still compared below.
    if (!c.wine_counts_more || !fixture::under_wine()) {
        EXPECT_EQ(characters, DWORD(c.set)) << c.name;
        EXPECT_EQ(attributes, DWORD(c.set)) << c.name;
    }
    const std::vector<CHAR_INFO> after = fixture::cells();
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int i = 0; i < int(after.size()); ++i) {
        bool in_run = i >= c.first && i < c.first + c.set;
        // Cells outside the run are compared with their own earlier contents, so a fill that
        // spills over shows up as well as one that falls short.
        WCHAR character = in_run ? WCHAR('*') : before[size_t(i)].Char.UnicodeChar;
        WORD attribute = in_run ? WORD(0x4E) : before[size_t(i)].Attributes;
        if (after[size_t(i)].Char.UnicodeChar != character ||
            after[size_t(i)].Attributes != attribute)
            ++differing;
    }
    EXPECT_EQ(differing, 0) << c.name << ": cells other than the run's, or the run's not set";
}

// A start of {-2, 3} is 3 * 80 - 2 = 238, column 78 of row 2 counted from 0, and {82, 1} is 162,
// column 2 of row 2. {0, 25} is 2000, one past the last cell, and {3, -1} is -77; neither sets
// anything, even with a length of 5.
INSTANTIATE_TEST_SUITE_P(
    Fills, FillTest,
    ::testing::Values(fill_case{"length 0 at the first cell", {0, 0}, 0, 0, 0, false},
                      fill_case{"length 0 at the last cell", {79, 24}, 0, 0, 0, false},
                      fill_case{"length 0 below the buffer", {0, 25}, 0, 0, 0, false},
                      fill_case{"one cell, the last", {79, 24}, 1, 1999, 1, false},
                      fill_case{
                          "past the end: stops at the last cell", {75, 24}, 10, 1995, 5, true},
                      fill_case{"more than the whole buffer", {0, 0}, 3000, 0, 2000, true},
                      fill_case{"over a row's end onto the next", {78, 3}, 4, 318, 4, false},
                      fill_case{"from a column past the row's end", {82, 1}, 3, 162, 3, false},
                      fill_case{"from a column left of the row's start", {-2, 3}, 4, 238, 4, false},
                      fill_case{"from below the buffer", {0, 25}, 5, 0, 0, true},
                      fill_case{"from above the buffer", {3, -1}, 5, 0, 0, true}));

} // namespace

#include "console.h"
#include "console_fixture.h"

namespace {

std::vector<WCHAR> units(const char16_t *text) {
    std::vector<WCHAR> out;
    for (; *text; ++text)
        out.push_back(static_cast<WCHAR>(*text));
    out.push_back(0);
    return out;
}

TEST_F(ConsoleTest, WriteStringLandsAtTheCursorInTheCurrentAttribute) {
    fixture::set_cursor(76, 2);
    fixture::set_attribute(0x001E);
    con_write_string("abcdef"); /* wraps at the buffer's right edge */
    EXPECT_EQ(fixture::text(2, 2)[0].substr(74), "  abcd");
    EXPECT_EQ(fixture::text(3, 1)[0].substr(0, 4), "ef  ");
    EXPECT_EQ(fixture::cell(77, 2).Attributes, 0x001E);
    EXPECT_EQ(fixture::cell(1, 3).Attributes, 0x001E);
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 2);
    EXPECT_EQ(cursor.Y, 3);
}

/* A line end on the buffer's last row scrolls the whole buffer up one row;
 * the new last row is blank. */
TEST_F(ConsoleTest, LineEndOnTheLastRowScrollsTheBuffer) {
    const std::string rows = "abcdefghijklmnopqrstuvwxy";
    fixture::label_rows(rows);
    fixture::set_cursor(0, 24);
    fixture::set_attribute(0x001E);
    con_write_string("x\n");
    EXPECT_EQ(fixture::row_labels(), rows.substr(1, 23) + "? ");
    EXPECT_EQ(fixture::text(23, 1)[0], "x" + std::string(79, 'y'));
    /* Wine fills the new row with attribute 7, not the current one. */
    if (!fixture::under_wine()) {
        EXPECT_EQ(fixture::cell(5, 24).Attributes, 0x001E);
    }
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 0);
    EXPECT_EQ(cursor.Y, 24);
}

/* Backspace and carriage return move the cursor along its row and never
 * off it: a backspace in the first column stays there. */
TEST_F(ConsoleTest, ControlCharactersMoveTheCursorAlongItsRow) {
    const struct {
        int column;
        const char *text;
        const char *row_start; /* the row's first 8 cells afterwards */
        int cursor_column;
    } cases[] = {
        {0, "\bx", "x       ", 1},
        {5, "\b\bx", "   x    ", 4},
        {5, "ab\rc", "c    ab ", 1},
    };
    for (const auto &c : cases) {
        fixture::set_cells(std::vector<CHAR_INFO>(80 * 25, CHAR_INFO{{' '}, 7}));
        fixture::set_cursor(c.column, 3);
        con_write_string(c.text);
        EXPECT_EQ(fixture::text(3, 1)[0].substr(0, 8), c.row_start) << c.text;
        EXPECT_EQ(fixture::text(2, 1)[0], std::string(80, ' ')) << c.text;
        COORD cursor = fixture::info().dwCursorPosition;
        EXPECT_EQ(cursor.X, c.cursor_column) << c.text;
        EXPECT_EQ(cursor.Y, 3) << c.text;
    }
}

TEST_F(ConsoleTest, WideWriteStringKeepsSixteenBitCharacters) {
    fixture::set_cursor(3, 1);
    con_write_string_wide(units(u"x\u263Ay").data());
    EXPECT_EQ(fixture::cell(3, 1).Char.UnicodeChar, 'x');
    EXPECT_EQ(fixture::cell(4, 1).Char.UnicodeChar, 0x263A);
    EXPECT_EQ(fixture::cell(5, 1).Char.UnicodeChar, 'y');
    EXPECT_EQ(fixture::info().dwCursorPosition.X, 6);
}

#ifndef _WIN32
/* C++'s u"..." text goes to the wide call as it is, with what a cast of it
 * would give; a null pointer and con_wchar text still take the function. */
TEST_F(ConsoleTest, WideWriteStringTakesCharSixteenTextAsItIs) {
    fixture::set_cursor(3, 1);
    con_write_string_wide(u"x\u263Ay");
    const std::u16string more = u"\u00E9z";
    con_write_string_wide(more.c_str());
    con_write_string_wide(nullptr);
    con_write_string_wide(units(u"w").data());
    const char16_t expected[] = u"x\u263Ay\u00E9zw";
    for (int i = 0; expected[i]; ++i)
        EXPECT_EQ(fixture::cell(3 + i, 1).Char.UnicodeChar, expected[i]) << i;
    EXPECT_EQ(fixture::info().dwCursorPosition.X, 9);
}
#endif

TEST_F(ConsoleTest, EmptyOrNullTextWritesNothing) {
    fixture::set_cursor(3, 1);
    const std::vector<CHAR_INFO> before = fixture::cells();
    con_write_string("");
    con_write_string(nullptr);
    con_write_string_wide(units(u"").data());
    con_write_string_wide(nullptr);
    EXPECT_EQ(fixture::text(0, 25), std::vector<std::string>(25, std::string(80, ' ')));
    EXPECT_EQ(fixture::info().dwCursorPosition.X, 3);
    EXPECT_EQ(fixture::info().dwCursorPosition.Y, 1);
}

TEST_F(ConsoleTest, WriteStringReachesTheConsoleWhileStandardOutputIsRedirected) {
    ::testing::internal::CaptureStdout();
    con_write_string("to the console");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fixture::text(0, 1)[0].substr(0, 15), "to the console ");
}

} // namespace

namespace {

/* Tabs and the bell under the console's processed output. Rows 4 and 5 as
 * expected afterwards: a letter is written there, '_' is a space written in
 * the current attribute, and ' ' a cell left as it was. */
struct tab_case {
    const char *name;
    int x, y; /* where the write starts, 0-based */
    const char *text;
    std::string row4, row5;
    int to_x, to_y; /* the cursor afterwards */
};

class TabTest : public ConsoleTest, public ::testing::WithParamInterface<tab_case> {};

TEST_P(TabTest, SpacesToTheNextStopAndTheBellStoresNothing) {
    const tab_case &c = GetParam();
    fixture::set_cursor(c.x, c.y);
    fixture::set_attribute(0x001E);
    con_write_string(c.text);
    const std::string wanted[2] = {c.row4, c.row5};
    for (int row = 0; row < 2; ++row) {
        std::string want = wanted[row] + std::string(80, ' ');
        for (int x = 0; x < 80; ++x) {
            CHAR_INFO cell = fixture::cell(x, 3 + row);
            char expected = want[size_t(x)] == '_' ? ' ' : want[size_t(x)];
            EXPECT_EQ(cell.Char.UnicodeChar, WCHAR(expected))
                << c.name << ": column " << x + 1 << ", row " << row + 4;
            EXPECT_EQ(cell.Attributes, want[size_t(x)] == ' ' ? 7 : 0x001E)
                << c.name << ": column " << x + 1 << ", row " << row + 4;
        }
    }
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, c.to_x) << c.name;
    EXPECT_EQ(cursor.Y, c.to_y) << c.name;
}

const std::string far_right(76, ' ');

INSTANTIATE_TEST_SUITE_P(
    Texts, TabTest,
    ::testing::Values(
        tab_case{"from the first column", 0, 3, "f\tg", "f_______g", "", 9, 3},
        tab_case{"at a stop, a whole stop's width", 0, 3, "abcdefgh\tX", "abcdefgh________X", "",
                 17, 3},
        tab_case{"from within a stop", 5, 3, "abc\tX", "     abc________X", "", 17, 3},
        tab_case{"to the row's end, then the wrap", 76, 3, "\tZ", (far_right + "____"), "Z", 1, 4},
        tab_case{"in the last column", 79, 3, "\t", (far_right + "   _"), "", 0, 4},
        tab_case{"after a wrap", 75, 3, "abcdefghij\tX", (far_right.substr(1) + "abcde"),
                 "fghij___X", 9, 4},
        tab_case{"the bell", 0, 3, "a\ab\a", "ab", "", 2, 3}));

/* On a width that is no multiple of 8 the last stop lies beyond the row's
 * end: a tab from column 98 of 100 writes the row's last three cells and
 * wraps, and nothing of it reaches the next row. */
TEST_F(ConsoleTest, TabNearTheEndOfARowOfAWidthNotAMultipleOf8StopsAtTheEnd) {
    SET_UP_CONSOLE(100, 25);
    fixture::set_cursor(97, 3);
    fixture::set_attribute(0x001E);
    con_write_string("\tZ");
    for (int x = 97; x < 100; ++x) {
        EXPECT_EQ(fixture::cell(x, 3).Char.UnicodeChar, WCHAR(' ')) << "column " << x + 1;
        EXPECT_EQ(fixture::cell(x, 3).Attributes, 0x001E) << "column " << x + 1;
    }
    EXPECT_EQ(fixture::cell(0, 4).Char.UnicodeChar, WCHAR('Z'));
    EXPECT_EQ(fixture::cell(1, 4).Attributes, 7); /* no space of the tab's */
    COORD cursor = fixture::info().dwCursorPosition;
    EXPECT_EQ(cursor.X, 1);
    EXPECT_EQ(cursor.Y, 4);
}

} // namespace

namespace {

/* Narrow text whose line ends take the cursor below a window smaller than
 * the buffer moves the window down by as little as shows the cursor, and
 * so does wide text. */
TEST_F(ConsoleTest, LineEndsBelowTheWindowMoveItDown) {
    SET_UP_CONSOLE(80, 40);
    SET_WINDOW(SMALL_RECT{0, 0, 79, 24});
    fixture::set_cursor(0, 23);
    con_write_string("a\nb\nc\n");
    EXPECT_EQ(fixture::info().dwCursorPosition.Y, 26);
    EXPECT_EQ(fixture::info().srWindow.Top, 2);
    EXPECT_EQ(fixture::info().srWindow.Bottom, 26);
    con_write_string_wide(units(u"d\ne\n").data());
    EXPECT_EQ(fixture::info().srWindow.Top, 4);
    EXPECT_EQ(fixture::info().srWindow.Bottom, 28);
}

} // namespace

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

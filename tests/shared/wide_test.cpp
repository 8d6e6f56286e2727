/* Wide characters: two cells each, the leading cell and the trailing cell,
 * through every operation, on a screen full of text. On the terminal the
 * fixture's check after each case also holds tmux's copy of the screen to
 * the model, each wide character drawn as itself over its two cells. */
#include <cstring>
#include <string>

#include "console.h"
#include "console_fixture.h"

namespace {

const WCHAR sun = 0x65E5;     /* 日, wide on every terminal */
const WCHAR moon = 0x6708;    /* 月 */
const WORD leading = 0x0100;  /* COMMON_LVB_LEADING_BYTE */
const WORD trailing = 0x0200; /* COMMON_LVB_TRAILING_BYTE */
const int width = 80;

/* Each row filled with its own letter, A to Y. */
class WideTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        if (IsSkipped())
            return;
        fixture::label_rows("ABCDEFGHIJKLMNOPQRSTUVWXY");
    }
};

/* Cells of row y from column from on: ASCII as itself, '[' for a leading
 * cell and ']' for a trailing cell of the unit, '?' for any other. */
std::string shape(int y, int from, int count, WCHAR unit = sun) {
    std::vector<CHAR_INFO> all = fixture::cells();
    std::string out;
    for (int x = from; x < from + count; ++x) {
        const CHAR_INFO &c = all[size_t(y) * width + x];
        WORD half = c.Attributes & (leading | trailing);
        if (c.Char.UnicodeChar == unit && half == leading)
            out += '[';
        else if (c.Char.UnicodeChar == unit && half == trailing)
            out += ']';
        else if (c.Char.UnicodeChar < 128 && half == 0)
            out += char(c.Char.UnicodeChar);
        else
            out += '?';
    }
    return out;
}

void write_at(int x, int y, const char16_t *text) {
    fixture::set_cursor(x, y);
    std::vector<WCHAR> units;
    for (; *text; ++text)
        units.push_back(static_cast<WCHAR>(*text));
    units.push_back(0);
    con_write_string_wide(units.data());
}

COORD cursor() { return fixture::info().dwCursorPosition; }

CHAR_INFO cell_of(WCHAR unit, WORD attribute) {
    CHAR_INFO c;
    c.Char.UnicodeChar = unit;
    c.Attributes = attribute;
    return c;
}

/* A wide character's two cells at (x, y), written as a block. */
void place(int x, int y, WCHAR unit) {
    const CHAR_INFO halves[2] = {cell_of(unit, 7 | leading), cell_of(unit, 7 | trailing)};
    ASSERT_EQ(con_write_block_wide(x + 1, y + 1, x + 2, y + 1, halves), 1);
}

#define SKIP_TEXT_UNDER_WINE()                                                                     \
    do {                                                                                           \
        if (fixture::under_wine())                                                                 \
            GTEST_SKIP() << "Wine's console keeps a wide character written as text in one cell, "  \
                            "without the leading and trailing cells of the Windows console";       \
    } while (0)

bool same(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

/* Text written at the cursor over row 2 (all 'C'), after the wide
 * characters that the case puts there first. */
struct text_case {
    const char *name;
    std::vector<int> suns_at; /* columns of row 2 where a 日 is written first */
    int column;
    const char16_t *text;
    int from;
    const char *row;      /* row 2 from column from on */
    const char *next_row; /* row 3 from column 0 on */
    COORD after;
};

class WideTextTest : public WideTest, public ::testing::WithParamInterface<text_case> {};

TEST_P(WideTextTest, TakesTwoCellsAndMovesTheCursorTwo) {
    SKIP_TEXT_UNDER_WINE();
    const text_case &c = GetParam();
    for (int x : c.suns_at)
        write_at(x, 2, u"日");
    write_at(c.column, 2, c.text);
    EXPECT_EQ(shape(2, c.from, int(strlen(c.row))), c.row) << c.name;
    EXPECT_EQ(shape(3, 0, int(strlen(c.next_row))), c.next_row) << c.name;
    EXPECT_EQ(cursor().X, c.after.X) << c.name;
    EXPECT_EQ(cursor().Y, c.after.Y) << c.name;
    if (shape(2, c.from, 1) == "[") {
        EXPECT_EQ(fixture::cell(c.from, 2).Attributes, 7 | leading) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wide, WideTextTest,
    ::testing::Values(
        text_case{"two cells, the cursor two on", {}, 3, u"日x", 0, "CCC[]xCC", "DDDD", {6, 2}},
        text_case{"ending in the last column: the cursor on the next row",
                  {},
                  78,
                  u"日",
                  76,
                  "CC[]",
                  "DDDD",
                  {0, 3}},
        text_case{"in the last column: a space there, the character on the next row",
                  {},
                  79,
                  u"日x",
                  76,
                  "CCC ",
                  "[]xDD",
                  {3, 3}},
        text_case{"over a trailing cell: the leading cell a space",
                  {4},
                  5,
                  u"x",
                  2,
                  "CC xCC",
                  "DDDD",
                  {6, 2}},
        text_case{"over a leading cell: the trailing cell a space",
                  {4},
                  4,
                  u"x",
                  2,
                  "CCx CC",
                  "DDDD",
                  {5, 2}},
        text_case{"across two: a space in each half left",
                  {4, 6},
                  5,
                  u"日",
                  2,
                  "CC [] CC",
                  "DDDD",
                  {7, 2}},
        text_case{"a tab over a leading cell", {8}, 5, u"\tx", 4, "C   x CC", "DDDD", {9, 2}}));

TEST_F(WideTest, WideReadGivesBothHalvesNarrowReadAQuestionMarkEach) {
    SKIP_TEXT_UNDER_WINE();
    fixture::set_attribute(0x1E);
    write_at(10, 4, u"日");
    CHAR_INFO wide_cells[2];
    ASSERT_EQ(con_read_block_wide(11, 5, 12, 5, wide_cells), 1);
    EXPECT_TRUE(same(wide_cells[0], cell_of(sun, 0x1E | leading)));
    EXPECT_TRUE(same(wide_cells[1], cell_of(sun, 0x1E | trailing)));
    con_cell narrow[2];
    ASSERT_EQ(con_read_block(11, 5, 12, 5, narrow), 1);
    for (const con_cell &n : narrow) {
        EXPECT_EQ(n.character, '?');
        EXPECT_EQ(n.attribute, 0x1E);
    }
}

/* A block written with both halves holds the wide character; one written
 * with a half alone keeps it as written, standing for one cell. */
struct block_case {
    const char *name;
    std::vector<CHAR_INFO> cells; /* written at row 6 from column 10 on */
    const char *row;              /* row 6 from column 9 on */
};

class WideBlockTest : public WideTest, public ::testing::WithParamInterface<block_case> {};

TEST_P(WideBlockTest, KeepsEachCellAsWritten) {
    const block_case &c = GetParam();
    int count = int(c.cells.size());
    ASSERT_EQ(con_write_block_wide(11, 7, 10 + count, 7, c.cells.data()), 1) << c.name;
    EXPECT_EQ(shape(6, 9, int(strlen(c.row))), c.row) << c.name;
    std::vector<CHAR_INFO> read(c.cells.size());
    ASSERT_EQ(con_read_block_wide(11, 7, 10 + count, 7, read.data()), 1) << c.name;
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(same(read[i], c.cells[i])) << c.name << ", cell " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Wide, WideBlockTest,
    ::testing::Values(
        block_case{"both halves", {cell_of(sun, 7 | leading), cell_of(sun, 7 | trailing)}, "G[]G"},
        block_case{"a leading cell alone", {cell_of(sun, 7 | leading), cell_of('x', 7)}, "G[xG"},
        block_case{"a trailing cell alone", {cell_of('x', 7), cell_of(sun, 7 | trailing)}, "Gx]G"},
        block_case{"halves in the wrong order",
                   {cell_of(sun, 7 | trailing), cell_of(sun, 7 | leading)},
                   "G][G"},
        block_case{"halves of two characters",
                   {cell_of(sun, 7 | leading), cell_of(moon, 7 | trailing)},
                   "G[?G"},
        block_case{"halves in two colours",
                   {cell_of(sun, 0x1E | leading), cell_of(sun, 7 | trailing)},
                   "G[]G"},
        block_case{"a wide character without the bits, in one cell",
                   {cell_of(sun, 7), cell_of('x', 7)},
                   "G?xG"}));

/* A block that cuts a wide character in half, saved and written back where
 * it was, gives the character back whole: the half left outside stays as it
 * was meanwhile. */
TEST_F(WideTest, BlockThatCutsAWideCharacterRestoresIt) {
    place(9, 8, sun);
    place(11, 8, moon);
    ASSERT_EQ(shape(8, 8, 6), "I[]??I");
    CHAR_INFO saved[2]; /* 日's trailing cell and 月's leading cell */
    ASSERT_EQ(con_read_block_wide(11, 9, 12, 9, saved), 1);
    const con_cell popup[2] = {{'P', 0x4F}, {'P', 0x4F}};
    ASSERT_EQ(con_write_block(11, 9, 12, 9, popup), 1);
    EXPECT_EQ(shape(8, 8, 6), "I[PP?I");
    EXPECT_EQ(shape(8, 8, 6, moon), "I?PP]I");
    ASSERT_EQ(con_write_block_wide(11, 9, 12, 9, saved), 1);
    EXPECT_EQ(shape(8, 8, 6), "I[]??I");
    EXPECT_EQ(shape(8, 8, 6, moon), "I??[]I");
}

/* A move keeps every cell's character and attribute exactly, those that no
 * 8-bit code page holds and the halves of a wide character among them. */
TEST_F(WideTest, MoveKeepsEveryCellExactly) {
    const std::vector<CHAR_INFO> source = {
        cell_of(0x00E9, 0x0017), cell_of(0x20AC, 0x801E),        cell_of(0x2500, 0x4007),
        cell_of(0x263A, 0x0070), cell_of(sun, 0x001E | leading), cell_of(sun, 0x001E | trailing),
        cell_of(0x0416, 0x00C3), cell_of(moon, 0x0007 | leading)};
    ASSERT_EQ(con_write_block_wide(5, 11, 12, 11, source.data()), 1);
    ASSERT_EQ(con_move_block(5, 11, 12, 11, 41, 15), 1);
    std::vector<CHAR_INFO> moved(source.size());
    ASSERT_EQ(con_read_block_wide(41, 15, 48, 15, moved.data()), 1);
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_TRUE(same(moved[i], source[i]))
            << "cell " << i << ": " << moved[i].Char.UnicodeChar << " " << moved[i].Attributes;
    /* The source's rows are left as they were. */
    EXPECT_EQ(shape(10, 8, 2), "[]");
}

/* A move whose edge cuts a wide character carries the half it holds, which
 * stands for one cell where it lands and where it was. */
TEST_F(WideTest, MoveThatCutsAWideCharacterCarriesTheHalf) {
    place(9, 12, sun);
    ASSERT_EQ(con_move_block(11, 13, 14, 13, 31, 13), 1);
    EXPECT_EQ(shape(12, 9, 3), "[]M");
    EXPECT_EQ(shape(12, 30, 4), "]MMM");
    ASSERT_EQ(con_move_block(10, 13, 10, 13, 20, 13), 1);
    EXPECT_EQ(shape(12, 19, 1), "[");
}

struct clear_case {
    const char *name;
    int column;
    const char *row; /* row 14 from column 2 on */
};

class WideClearTest : public WideTest, public ::testing::WithParamInterface<clear_case> {};

TEST_P(WideClearTest, ClearToLineEndChangesNoCellBeforeTheCursor) {
    const clear_case &c = GetParam();
    place(4, 14, sun);
    fixture::set_cursor(c.column, 14);
    con_clear_to_line_end();
    EXPECT_EQ(shape(14, 2, 6), c.row) << c.name;
    EXPECT_EQ(cursor().X, c.column) << c.name;
}

/* The fill leaves the leading cell whose trailing cell it clears: a half
 * alone, which stands for one cell. */
INSTANTIATE_TEST_SUITE_P(Wide, WideClearTest,
                         ::testing::Values(clear_case{"from before it", 3, "O     "},
                                           clear_case{"from its leading cell", 4, "OO    "},
                                           clear_case{"from its trailing cell", 5, "OO[   "},
                                           clear_case{"from after it", 6, "OO[]  "}));

/* The platform's fills, each on its own, over a wide character in columns
 * 4 and 5 of row 14: a character fill clears the half bits of the halves
 * that it fills, an attribute fill keeps them, and a half outside the run
 * stays as it is. */
struct fill_case {
    const char *name;
    bool characters; /* 'x' by FillConsoleOutputCharacterA, else 0x1E by the attribute fill */
    SHORT from;
    DWORD length;
    const char *row;    /* row 14 from column 2 on */
    WORD attributes[4]; /* of columns 3 to 6 */
};

class WideFillTest : public WideTest, public ::testing::WithParamInterface<fill_case> {};

TEST_P(WideFillTest, KeepsOrClearsTheHalvesAsTheConsoleDoes) {
    const fill_case &c = GetParam();
    if (fixture::under_wine())
        GTEST_SKIP() << "Wine's console fills the other way round: its character fill keeps the "
                        "half bits and its attribute fill clears them";
    place(4, 14, sun);
    HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    DWORD filled = 0;
    BOOL done =
        c.characters
            ? FillConsoleOutputCharacterA(console, 'x', c.length, COORD{c.from, 14}, &filled)
            : FillConsoleOutputAttribute(console, 0x1E, c.length, COORD{c.from, 14}, &filled);
    CloseHandle(console);
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(filled, c.length) << c.name;
    EXPECT_EQ(shape(14, 2, 6), c.row) << c.name;
    for (int x = 3; x <= 6; ++x)
        EXPECT_EQ(fixture::cell(x, 14).Attributes, c.attributes[x - 3])
            << c.name << ", column " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Wide, WideFillTest,
    ::testing::Values(
        fill_case{"attributes over both halves",
                  false,
                  3,
                  4,
                  "OO[]OO",
                  {0x1E, 0x1E | leading, 0x1E | trailing, 0x1E}},
        fill_case{"characters over both halves", true, 3, 4, "OxxxxO", {7, 7, 7, 7}},
        fill_case{"attributes to the leading cell",
                  false,
                  3,
                  2,
                  "OO[]OO",
                  {0x1E, 0x1E | leading, 7 | trailing, 7}},
        fill_case{"attributes from the trailing cell",
                  false,
                  5,
                  2,
                  "OO[]OO",
                  {7, 7 | leading, 0x1E | trailing, 0x1E}},
        fill_case{
            "characters from the trailing cell", true, 5, 2, "OO[xxO", {7, 7 | leading, 7, 7}}));

/* Inserting and deleting lines, and output's scroll, move rows whole, wide
 * characters with them. */
TEST_F(WideTest, LinesMoveWithTheirWideCharacters) {
    place(78, 16, sun);
    place(0, 17, moon);
    fixture::set_cursor(7, 10);
    con_insert_line();
    EXPECT_EQ(shape(17, 76, 4), "QQ[]");
    EXPECT_EQ(shape(18, 0, 3, moon), "[]R");
    fixture::set_cursor(7, 2);
    con_delete_line();
    con_delete_line();
    EXPECT_EQ(shape(15, 76, 4), "QQ[]");
    EXPECT_EQ(shape(16, 0, 3, moon), "[]R");
    EXPECT_EQ(cursor().X, 7);
    fixture::set_cursor(0, 24);
    con_write_string("\n");
    EXPECT_EQ(shape(14, 76, 4), "QQ[]");
    EXPECT_EQ(shape(15, 0, 3, moon), "[]R");
}

} // namespace

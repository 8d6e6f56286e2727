/*
 * Checks the library's calls that read, write and move rectangles of a console's buffer, narrow
 * (8-bit character and attribute) and wide (CHAR_INFO). Those calls take 1-based inclusive edges
 * while the fixture counts cells and rows from 0, so the library's (4, 3) is the fixture's (3, 2).
 * Tests put known cells in the buffer, make the calls, then compare the caller's array, often
 * filled with marker cells beforehand, or the buffer with what is expected. BlockTest also watches
 * the temporary heap cells; parameterised classes run one body over a table. Later tests call the
 * platform's own functions, whose regions are 0-based.
 */
#include <cstring>

#include "console.h"
#include "console_fixture.h"
#include "test_heap.h"

namespace {

// Compares the full 16 bits of character and attribute, so a lost flag bit or a lost high byte of
// the character counts as a difference.
bool same(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// Vectors of different lengths are unequal, which also keeps the index below within both of them.
bool same(const std::vector<CHAR_INFO> &a, const std::vector<CHAR_INFO> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Goes through the UnicodeChar member of the union, the one that same() compares, so all 16 bits
// of the character are set.
CHAR_INFO wide(WCHAR character, WORD attribute) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = character;
    cell.Attributes = attribute;
    return cell;
}

/* A 12 x 6 buffer of distinct characters, the window over its top-left. */
class BlockTest : public ConsoleTest {
  protected:
    // The buffer is larger than its window in both directions: columns 8 to 11 and rows 4 and 5,
    // 0-based, are out of view, so a call that took the window for the buffer would go wrong on
    // them.
    void SetUp() override {
        SET_UP_CONSOLE(12, 6);
        SET_WINDOW(SMALL_RECT{0, 0, 7, 3});
        fixture::paint({"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL", "MNOPQRSTUVWX",
                        "012345678901", "!@#$%^&*()-="});
        // Comes after the painting, so that the heap counts which the tests compare start from the
        // calls they make themselves.
        test_heap::reset();
    }
    // Runs after each test of this class and of those derived from it, so a temporary array leaked
    // on any path, a refused or clipped call included, fails the test that leaked it.
    void TearDown() override {
        EXPECT_EQ(test_heap::outstanding(), 0) << "temporary cells not given back";
        ConsoleTest::TearDown();
    }
};

TEST_F(BlockTest, OneCellBlockStoresOneCell) {
    fixture::set_cells([] {
        std::vector<CHAR_INFO> all = fixture::cells();
        // Index 2 * 12 + 3 is column 3 of row 2, 0-based: the 'D' of the third row, which the
        // library calls (4, 3). Its attribute gets flag bits in the high byte, which the narrow
        // read must drop (0x42) and the wide read must keep (0x8142).
        all[2 * 12 + 3].Attributes = 0x8142;
        return all;
    }());
    // The second cell is a marker just past the one-cell block; a call that stored more than one
    // cell would overwrite it.
    con_cell narrow[2] = {{'?', 0x11}, {'?', 0x22}};
    ASSERT_EQ(con_read_block(4, 3, 4, 3, narrow), 1);
    EXPECT_EQ(narrow[0].character, 'D');
    EXPECT_EQ(narrow[0].attribute, 0x42);
    EXPECT_EQ(narrow[1].character, '?'); /* 2 bytes stored, no more */
    EXPECT_EQ(narrow[1].attribute, 0x22);

    CHAR_INFO cells[2] = {wide('?', 0x1111), wide('?', 0x2222)};
    ASSERT_EQ(con_read_block_wide(4, 3, 4, 3, cells), 1);
    EXPECT_TRUE(same(cells[0], wide('D', 0x8142)));
    EXPECT_TRUE(same(cells[1], wide('?', 0x2222))); /* 4 bytes stored, no more */
}

// The window starts at row 5 while the read starts at the buffer's first row, so the first cell
// must be 'a'; a read counted from the window would give 'f'.
TEST_F(ConsoleTest, LargeReadGivesRowsInOrderWhateverTheWindowShows) {
    SET_UP_CONSOLE(80, 30);
    const std::string labels = "abcdefghijklmnopqrstuvwxyz0123";
    fixture::label_rows(labels);
    SET_WINDOW(SMALL_RECT{0, 5, 79, 29});
    std::vector<con_cell> cells(80 * 25);
    ASSERT_EQ(con_read_block(1, 1, 80, 25, cells.data()), 1);
    // Mismatches are counted rather than checked one by one, so a shifted read of 2000 cells
    // reports one number. Cell i belongs to row i / 80: cell 79 is still 'a', cell 80 is the first
    // 'b'.
    size_t wrong = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        wrong += cells[i].character != labels[i / 80] || cells[i].attribute != 7;
    EXPECT_EQ(wrong, 0u);
}

/* A move leaves the destination reading narrow as its source did, a
 * character beyond 8 bits too, and the attribute whole (a move keeps every
 * cell exactly: wide_test.cpp). */
/* A unit that no 8-bit code page holds reads narrow as a question mark, not
 * as its low byte. */
TEST_F(BlockTest, NarrowReadOfAUnitBeyondTheCodePageGivesAQuestionMark) {
    // The low bytes of these units are 0x00 and 0x41, so a plain cut to 8 bits would give a null
    // character and an 'A' in place of the two question marks.
    const CHAR_INFO written[2] = {wide(0x4E00, 0x0017), wide(0x4E41, 0x0017)};
    ASSERT_EQ(con_write_block_wide(3, 2, 4, 2, written), 1);
    con_cell read[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(con_read_block(3, 2, 4, 2, read), 1);
    for (const con_cell &cell : read) {
        EXPECT_EQ(cell.character, '?');
        EXPECT_EQ(cell.attribute, 0x17);
    }
}

TEST_F(ConsoleTest, MoveCarriesCharactersAsTheNarrowReadGivesThem) {
    std::vector<CHAR_INFO> all = fixture::cells();
    // One unit beyond 8 bits with a flag bit in its attribute, one of Latin-1 above 127 and one of
    // ASCII. They go to columns 10 to 12 of row 2, 0-based, which the library reads as (11, 3) to
    // (13, 3).
    const CHAR_INFO source[] = {wide(0x263A, 0x801E), wide(0x00E9, 0x0017), wide('a', 0x0007)};
    for (int i = 0; i < 3; ++i)
        all[size_t(2) * 80 + 10 + i] = source[i];
    fixture::set_cells(all);
    con_cell narrow_source[3];
    ASSERT_EQ(con_read_block(11, 3, 13, 3, narrow_source), 1);

    ASSERT_EQ(con_move_block(11, 3, 13, 3, 41, 8), 1);
    con_cell narrow_destination[3];
    ASSERT_EQ(con_read_block(41, 8, 43, 8, narrow_destination), 1);
    // The narrow characters are compared with those read from the source, not with constants,
    // because the code page in use decides what such units become. The attributes are read through
    // the fixture instead, since a narrow read would hide a lost flag such as the 0x8000 of the
    // first cell.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(narrow_destination[i].character, narrow_source[i].character) << "cell " << i;
        EXPECT_EQ(fixture::cell(40 + i, 7).Attributes, source[i].Attributes) << "cell " << i;
    }
}

/* Blocks whose edges lie beyond the platform's 16-bit range lie beyond the
 * buffer: nothing of them lands on it, and none of it wraps round onto the
 * cells at the other end of the range. */
TEST_F(ConsoleTest, BlocksBeyondSixteenBitsStayOffTheBuffer) {
    // Each row holds a letter of its own, so cells moved from row 1 onto row 2, or read from a
    // wrapped position, can be told from what belongs there.
    fixture::label_rows("abcdefghijklmnopqrstuvwxy");
    const std::vector<CHAR_INFO> before = fixture::cells();
    const con_cell narrow[4] = {{'W', 0x1E}, {'X', 0x1E}, {'Y', 0x1E}, {'Z', 0x1E}};
    const CHAR_INFO wide_cells[4] = {wide('W', 0x1E), wide('X', 0x1E), wide('Y', 0x1E),
                                     wide('Z', 0x1E)};
    // Each far edge is a small number plus or minus 65536: cut to 16 bits, both 65537 and -65535
    // become 1, the first column or row. A block that wrapped would therefore land in full view,
    // where the comparison after the loop finds it.
    const struct { int left, top; } corners[] = {{65537, 2}, {-65535, 2}, {2, 65537}, {2, -65535}};
    for (const auto &c : corners) {
        con_write_block(c.left, c.top, c.left + 3, c.top, narrow);
        con_write_block_wide(c.left, c.top, c.left + 3, c.top, wide_cells);
        con_move_block(1, 1, 4, 1, c.left, c.top);
        // No cell of the buffer holds a dot, so a dot still standing after the read shows that
        // nothing was stored there.
        con_cell read[4] = {{'.', 0}, {'.', 0}, {'.', 0}, {'.', 0}};
        con_read_block(c.left, c.top, c.left + 3, c.top, read);
        for (const con_cell &cell : read)
            EXPECT_EQ(cell.character, '.') << "read at " << c.left << ", " << c.top;
    }
    EXPECT_TRUE(same(fixture::cells(), before)) << "a block landed on the buffer";
}

// 207 is 0xCF, with the top bit of the byte set. The wide cell must be 0x00CF: the byte must not
// be sign-extended to 0xFFCF, and no bits of the old cell may remain.
TEST_F(BlockTest, NarrowWriteSetsTheAttributeByteWithNoFlags) {
    const con_cell cell = {65, 207};
    ASSERT_EQ(con_write_block(2, 2, 2, 2, &cell), 1);
    EXPECT_TRUE(same(fixture::cell(1, 1), wide('A', 207)));
}

TEST_F(BlockTest, NarrowPairDropsFlagBitsWidePairKeepsThem) {
    std::vector<CHAR_INFO> all = fixture::cells();
    all[0] = wide('x', 0x81CF);
    all[1] = wide(0x263A, 0xC01E); /* a character beyond 8 bits */
    fixture::set_cells(all);

    // The wide copy has to be taken before the narrow pair runs, because writing the narrow cell
    // back turns 0x81CF into 0x00CF in the buffer. Writing the wide copy afterwards brings the
    // flags back, and the character beyond 8 bits with them.
    CHAR_INFO saved[2];
    ASSERT_EQ(con_read_block_wide(1, 1, 2, 1, saved), 1);
    con_cell narrow;
    ASSERT_EQ(con_read_block(1, 1, 1, 1, &narrow), 1);
    ASSERT_EQ(con_write_block(1, 1, 1, 1, &narrow), 1);
    EXPECT_TRUE(same(fixture::cell(0, 0), wide('x', 0x00CF)));

    ASSERT_EQ(con_write_block_wide(1, 1, 2, 1, saved), 1);
    EXPECT_TRUE(same(fixture::cell(0, 0), wide('x', 0x81CF)));
    EXPECT_TRUE(same(fixture::cell(1, 0), wide(0x263A, 0xC01E)));
}

/* A narrow read of a row drops every cell's flag bits, whatever bits its
 * neighbours carry: a row of eleven cells, eight read together and three
 * alone. */
TEST_F(BlockTest, NarrowReadOfARowDropsEachCellsFlagBits) {
    // The attribute must be masked, not clamped: 0x4417 has to give 0x17, where a conversion that
    // saturates would give 0xFF. Low bytes of 0x00 and 0xFF are among them, so both ends of the
    // byte's range are covered.
    const WORD attributes[11] = {0x81CF, 0xC01E, 0x4417, 0x8C00, 0x80FF, 0x4807,
                                 0xC071, 0x8470, 0xFC3A, 0x4001, 0x88E4};
    std::vector<CHAR_INFO> all = fixture::cells();
    // Index 12 is the start of the second row, so the eleven cells are the library's (1, 2) to
    // (11, 2).
    for (int i = 0; i < 11; ++i)
        all[12 + i] = wide(static_cast<WCHAR>('a' + i), attributes[i]);
    fixture::set_cells(all);
    con_cell narrow[11];
    ASSERT_EQ(con_read_block(1, 2, 11, 2, narrow), 1);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(narrow[i].character, 'a' + i) << "cell " << i;
        EXPECT_EQ(narrow[i].attribute, attributes[i] & 0xFF) << "cell " << i;
    }
}

// One move: the source's inclusive edges and the destination's top-left corner, all 1-based, with
// the text of all six rows expected afterwards.
struct move_case {
    const char *name;
    int left, top, right, bottom, to_left, to_top;
    std::vector<std::string> text;
};

class MoveTest : public BlockTest, public ::testing::WithParamInterface<move_case> {};

// The source must be read as a whole before anything is written. In the overlapping case row 2
// becomes "mnabcdefghij", and row 3 must still receive the old "mnopqrstuv" of row 2, not the
// letters just written there.
TEST_P(MoveTest, CopiesTheSourceAsItWas) {
    const move_case &c = GetParam();
    // The result is 1 even where part of the source or of the destination lies outside the buffer;
    // clipping is no failure.
    ASSERT_EQ(con_move_block(c.left, c.top, c.right, c.bottom, c.to_left, c.to_top), 1) << c.name;
    EXPECT_EQ(fixture::text(0, 6), c.text) << c.name;
}

// Cells keep their offset within the block when it is clipped. In the last case the source starts
// at (-1, -1), so its first inside cell, (1, 1), is two columns and two rows into the block; with
// the destination at (5, 3), "ab" lands at (7, 5). Source cells that the destination does not
// cover stay as they were, since the move copies.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MoveTest,
    ::testing::Values(move_case{"overlapping",
                                1,
                                1,
                                10,
                                5,
                                3,
                                2,
                                {"abcdefghijkl", "mnabcdefghij", "ABmnopqrstuv", "MNABCDEFGHIJ",
                                 "01MNOPQRSTUV", "!@0123456789"}},
                      move_case{"destination past the right and bottom edges",
                                1,
                                1,
                                4,
                                2,
                                10,
                                5,
                                {"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL", "MNOPQRSTUVWX",
                                 "012345678abc", "!@#$%^&*(mno"}},
                      move_case{"source partly outside: only its inside moves",
                                10,
                                5,
                                14,
                                7,
                                1,
                                1,
                                {"901defghijkl", ")-=pqrstuvwx", "ABCDEFGHIJKL", "MNOPQRSTUVWX",
                                 "012345678901", "!@#$%^&*()-="}},
                      move_case{"source left of and above the buffer",
                                -1,
                                -1,
                                2,
                                1,
                                5,
                                3,
                                {"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL", "MNOPQRSTUVWX",
                                 "012345ab8901", "!@#$%^&*()-="}}));

// The array holds three rows of four cells, "ABCD", "EFGH" and "IJKL", but only columns 11 and 12
// of rows 5 and 6 exist. The second row must start from 'E': the step through the array is the
// block's full width of 4, not the clipped width of 2.
TEST_F(BlockTest, WritePastTheEdgesWritesOnlyInsideTheBuffer) {
    std::vector<con_cell> cells;
    for (char c : std::string("ABCDEFGHIJKL"))
        cells.push_back(con_cell{static_cast<uint8_t>(c), 0x1E});
    ASSERT_EQ(con_write_block(11, 5, 14, 7, cells.data()), 1);
    EXPECT_EQ(fixture::text(0, 6),
              (std::vector<std::string>{"abcdefghijkl", "mnopqrstuvwx", "ABCDEFGHIJKL",
                                        "MNOPQRSTUVWX", "0123456789AB", "!@#$%^&*()EF"}));
    EXPECT_EQ(fixture::cell(10, 4).Attributes, 0x1E);
}

/* A block whose right edge is the last of the 16-bit range, 32768 in the
 * library's columns: the part of it inside the buffer is written, and the
 * write says so. An edge cut to 16 bits instead of held would wrap to the
 * range's other end and write nothing. */
TEST_F(BlockTest, RightEdgeAtTheRangesEndStillWritesTheBuffer) {
    // The array has to cover the whole block, 32767 cells, although only columns 2 to 12 exist and
    // eleven cells are stored.
    const int right = 32768, width = right - 2 + 1;
    std::vector<con_cell> narrow(width, con_cell{'N', 0x1E});
    std::vector<CHAR_INFO> wide_cells(width, wide('W', 0x2F));
    ASSERT_EQ(con_write_block(2, 1, right, 1, narrow.data()), 1);
    EXPECT_EQ(fixture::text(0, 1)[0], "aNNNNNNNNNNN");
    ASSERT_EQ(con_write_block_wide(2, 2, right, 2, wide_cells.data()), 1);
    EXPECT_EQ(fixture::text(1, 1)[0], "mWWWWWWWWWWW");
    EXPECT_EQ(fixture::cell(11, 1).Attributes, 0x2F);
}

TEST_F(BlockTest, ReadPastTheEdgesKeepsTheCallersOutsideCells) {
    CHAR_INFO wide_cells[12];
    con_cell narrow_cells[12];
    // The markers differ from the painted cells in character and attribute, so a store into a cell
    // outside the buffer shows in either.
    for (int i = 0; i < 12; ++i) {
        wide_cells[i] = wide('Z', 0x5555);
        narrow_cells[i] = con_cell{'Z', 0x55};
    }
    ASSERT_EQ(con_read_block_wide(11, 5, 14, 7, wide_cells), 1);
    ASSERT_EQ(con_read_block(11, 5, 14, 7, narrow_cells), 1);
    // The expected block of 4 x 3, row by row, with 'Z' for a cell outside the buffer: "01ZZ" from
    // row 5, "-=ZZ" from row 6 and "ZZZZ" from row 7, which does not exist.
    const std::string expected = "01ZZ-=ZZZZZZ";
    for (int i = 0; i < 12; ++i) {
        bool inside = expected[i] != 'Z';
        EXPECT_TRUE(same(wide_cells[i], wide(expected[i], inside ? 7 : 0x5555))) << i;
        EXPECT_EQ(narrow_cells[i].character, expected[i]) << i;
        EXPECT_EQ(narrow_cells[i].attribute, inside ? 7 : 0x55) << i;
    }
}

/* An 80 x 25 screen whose cells all differ from their neighbours: the
 * letter of cell (x, y), 0-based, is ('a' + x + 3 * y) mod 26. */
std::vector<std::string> letters() {
    std::vector<std::string> rows(25, std::string(80, ' '));
    // The step of 3 a row makes a slip by a row as visible as one by a column: (0, 0) is 'a', (1,
    // 0) is 'b' and (0, 1) is 'd'. The letters are all lower case, so the marker 'Z' cannot be
    // mistaken for one.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            rows[y][x] = static_cast<char>('a' + (x + 3 * y) % 26);
    return rows;
}

/* A read of a block past any edge of the buffer, or past all four: the
 * cells inside are read, every other keeps the caller's. */
struct edges_case {
    const char *name;
    // Inclusive and 1-based; zero and negative edges lie left of or above the buffer.
    int left, top, right, bottom;
    bool wine_refuses; /* Wine's console refuses a read left of or above the buffer */
};

class ReadPastAnEdgeTest : public ConsoleTest, public ::testing::WithParamInterface<edges_case> {};

TEST_P(ReadPastAnEdgeTest, ReadsTheCellsInsideAndKeepsTheCallersOthers) {
    const edges_case &c = GetParam();
    // The skip comes before the buffer is painted and covers just the cases marked for it; the
    // others still run under Wine.
    if (c.wine_refuses && fixture::under_wine())
        GTEST_SKIP() << "Wine's console refuses a read that reaches left of or above the buffer";
    const std::vector<std::string> painted = letters();
    fixture::paint(painted);
    const int width = c.right - c.left + 1, height = c.bottom - c.top + 1;
    // Sized for the whole block, outside cells included, because the call places each cell by the
    // block's own width.
    std::vector<con_cell> narrow(static_cast<size_t>(width) * height, con_cell{'Z', 0x55});
    ASSERT_EQ(con_read_block(c.left, c.top, c.right, c.bottom, narrow.data()), 1) << c.name;
    for (int row = c.top; row <= c.bottom; ++row)
        for (int column = c.left; column <= c.right; ++column) {
            // The buffer is 80 x 25 and the edges are 1-based, hence 1 to 80 and 1 to 25, with 1
            // taken off to index the painted text.
            bool inside = column >= 1 && column <= 80 && row >= 1 && row <= 25;
            // Counts row by row from the block's corner. In the case past all four edges the block
            // is 82 wide and starts at (0, 0), so the buffer's first cell, (1, 1), stands at 1 *
            // 82 + 1 = 83.
            const con_cell &cell =
                narrow[static_cast<size_t>(row - c.top) * width + column - c.left];
            EXPECT_EQ(cell.character, inside ? painted[row - 1][column - 1] : 'Z')
                << c.name << ": column " << column << ", row " << row;
            EXPECT_EQ(cell.attribute, inside ? 7 : 0x55)
                << c.name << ": column " << column << ", row " << row;
        }
}

// The last field is true exactly where the left or top edge is below 1. Each edge is crossed alone
// first, then all four at once, where both the clipping and the offset into the array matter.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReadPastAnEdgeTest,
    ::testing::Values(edges_case{"left of the first column", -1, 2, 3, 3, true},
                      edges_case{"above the first row", 5, -2, 6, 2, true},
                      edges_case{"right of the last column", 78, 4, 82, 4, false},
                      edges_case{"below the last row", 1, 24, 2, 27, false},
                      edges_case{"past all four", 0, 0, 81, 26, true}));

/* A narrow read gives a unit beyond ASCII as its byte of the narrow set
 * wherever it stands in a row of ASCII: U+4E41, which no narrow set holds,
 * as '?', never as 'A', the low byte of its unit. */
struct beyond_ascii_case {
    const char *name;
    int x, y;       /* the unit's cell, 0-based */
    // The default lets most cases leave the width out. A narrower width must still exceed x, or
    // the unit would lie outside the read.
    int width = 80; /* the read's, from the first column, of two rows */
};

class BeyondAsciiReadTest : public ConsoleTest,
                            public ::testing::WithParamInterface<beyond_ascii_case> {};

TEST_P(BeyondAsciiReadTest, ReadsTheUnitAsAQuestionMarkAndTheRestAsItIs) {
    const beyond_ascii_case &c = GetParam();
    const std::vector<std::string> painted = letters();
    fixture::paint(painted);
    std::vector<CHAR_INFO> all = fixture::cells();
    // The buffer's rows are 80 cells apart whatever the width of the read, unlike the index into
    // the narrow array further down.
    all[static_cast<size_t>(c.y) * 80 + c.x] = wide(0x4E41, 0x1E);
    fixture::set_cells(all);
    // Room for two rows of the widest read, 2 * 80 cells; narrower reads fill only the first 2 *
    // width.
    con_cell narrow[160];
    ASSERT_EQ(con_read_block(1, 1, c.width, 2, narrow), 1) << c.name;
    for (int i = 0; i < 2 * c.width; ++i) {
        // The unit's place in the packed result: for x 6, y 1 and width 7 it is 1 * 7 + 6 = 13,
        // the last of 14 cells.
        bool unit = i == c.y * c.width + c.x;
        EXPECT_EQ(narrow[i].character, unit ? '?' : painted[i / c.width][i % c.width])
            << c.name << ", cell " << i;
        EXPECT_EQ(narrow[i].attribute, unit ? 0x1E : 7) << c.name << ", cell " << i;
    }
}

// The position matters because cells may be converted in groups. Both 79, which is 9 * 8 + 7, and
// 7 leave seven cells over from groups of eight, so the unit also falls among cells that fill no
// group.
INSTANTIATE_TEST_SUITE_P(Blocks, BeyondAsciiReadTest,
                         ::testing::Values(beyond_ascii_case{"the row's first cell", 0, 0},
                                           beyond_ascii_case{"between cells of ASCII", 40, 0},
                                           beyond_ascii_case{"the row's last cell", 79, 0},
                                           beyond_ascii_case{"the second row's last cell", 79, 1},
                                           /* rows that the groups of cells do not divide */
                                           beyond_ascii_case{"the last of 79 cells", 78, 0, 79},
                                           beyond_ascii_case{"the last of 7 cells", 6, 1, 7},
                                           beyond_ascii_case{"the first of 7 cells", 0, 1, 7}));

/* Calls that must fail and change nothing, neither the screen nor the
 * caller's cells. */
struct refusal_case {
    // The edges are 1-based and inclusive, so a right edge one less than the left already means a
    // width of zero.
    const char *name;
    int left, top, right, bottom;
};

class RefusedBlockTest : public BlockTest, public ::testing::WithParamInterface<refusal_case> {};

// All five calls get the same edges. The arrays hold only four cells, far fewer than the wider
// cases name, so a refusal has to come before any cell is touched; the heap count of 0 shows that
// it also comes before a temporary array is asked for.
TEST_P(RefusedBlockTest, ReturnsZeroAndChangesNothing) {
    const refusal_case &c = GetParam();
    const std::vector<CHAR_INFO> screen = fixture::cells();
    con_cell narrow[4] = {{'q', 1}, {'q', 1}, {'q', 1}, {'q', 1}};
    CHAR_INFO cells[4] = {wide('q', 1), wide('q', 1), wide('q', 1), wide('q', 1)};
    EXPECT_EQ(con_read_block(c.left, c.top, c.right, c.bottom, narrow), 0) << c.name;
    EXPECT_EQ(con_write_block(c.left, c.top, c.right, c.bottom, narrow), 0) << c.name;
    EXPECT_EQ(con_read_block_wide(c.left, c.top, c.right, c.bottom, cells), 0) << c.name;
    EXPECT_EQ(con_write_block_wide(c.left, c.top, c.right, c.bottom, cells), 0) << c.name;
    EXPECT_EQ(con_move_block(c.left, c.top, c.right, c.bottom, 1, 1), 0) << c.name;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(narrow[i].character, 'q') << c.name;
        EXPECT_TRUE(same(cells[i], wide('q', 1))) << c.name;
    }
    EXPECT_TRUE(same(fixture::cells(), screen)) << c.name;
    EXPECT_EQ(test_heap::allocations(), 0) << c.name;
}

// 40000 columns exceed 32767, the largest value of the platform's 16-bit coordinates. In the last
// case right - left + 1 is 2 to the power 32, which wraps to 0 in 32 bits, so the width cannot be
// judged by 32-bit arithmetic alone.
INSTANTIATE_TEST_SUITE_P(Blocks, RefusedBlockTest,
                         ::testing::Values(refusal_case{"right left of left", 3, 1, 2, 1},
                                           refusal_case{"bottom above top", 1, 3, 2, 2},
                                           refusal_case{"wider than the platform can address", 1, 1,
                                                        40000, 1},
                                           refusal_case{"edges whose width overflows 32 bits",
                                                        INT32_MIN, 1, INT32_MAX, 1}));

// The edges name a valid block of 2 x 2, so the null pointer alone is the reason for the refusal,
// and it is noticed before any allocation.
TEST_F(BlockTest, NullArraysAreRefused) {
    const std::vector<CHAR_INFO> screen = fixture::cells();
    EXPECT_EQ(con_read_block(1, 1, 2, 2, nullptr), 0);
    EXPECT_EQ(con_write_block(1, 1, 2, 2, nullptr), 0);
    EXPECT_EQ(con_read_block_wide(1, 1, 2, 2, nullptr), 0);
    EXPECT_EQ(con_write_block_wide(1, 1, 2, 2, nullptr), 0);
    EXPECT_TRUE(same(fixture::cells(), screen));
    EXPECT_EQ(test_heap::allocations(), 0);
}

TEST_F(BlockTest, RefusedHeapChangesNothingAndSparesTheWideCalls) {
    const std::vector<CHAR_INFO> screen = fixture::cells();
    // The narrow calls and the move need temporary cells and must fail as a whole once the heap
    // refuses; the wide transfers work on the caller's array and still succeed.
    test_heap::refuse();
    con_cell narrow[4] = {{'q', 1}, {'q', 1}, {'q', 1}, {'q', 1}};
    EXPECT_EQ(con_read_block(1, 1, 2, 2, narrow), 0);
    EXPECT_EQ(con_write_block(1, 1, 2, 2, narrow), 0);
    EXPECT_EQ(con_move_block(1, 1, 2, 2, 5, 3), 0);
    for (const con_cell &cell : narrow)
        EXPECT_EQ(cell.character, 'q');
    EXPECT_TRUE(same(fixture::cells(), screen));

    CHAR_INFO cells[4];
    EXPECT_EQ(con_read_block_wide(1, 1, 2, 2, cells), 1);
    EXPECT_EQ(con_write_block_wide(3, 3, 4, 4, cells), 1);
    // The wide read took "ab" and "mn" from the top-left corner, and the write put them at columns
    // 3 and 4 of rows 3 and 4, which shows that both calls did their work without the heap.
    EXPECT_EQ(fixture::text(2, 2), (std::vector<std::string>{"ABabEFGHIJKL", "MNmnQRSTUVWX"}));
}

TEST_F(BlockTest, NarrowTransfersAllocateOncePerCall) {
    con_cell cells[6];
    CHAR_INFO wide_cells[4];
    ASSERT_EQ(con_read_block(1, 1, 3, 2, cells), 1);
    // Three columns by two rows make 6 cells of 4 bytes, one allocation of 24 bytes for the whole
    // block rather than one for each row.
    EXPECT_EQ(test_heap::last_size(), 6 * sizeof(CHAR_INFO));
    ASSERT_EQ(con_write_block(1, 1, 2, 2, cells), 1);
    ASSERT_EQ(con_move_block(1, 1, 2, 2, 4, 4), 1);
    // One each for the read, the write and the move; the wide pair that follows must leave the
    // count at 3.
    EXPECT_EQ(test_heap::allocations(), 3);
    ASSERT_EQ(con_read_block_wide(1, 1, 2, 2, wide_cells), 1);
    ASSERT_EQ(con_write_block_wide(1, 1, 2, 2, wide_cells), 1);
    EXPECT_EQ(test_heap::allocations(), 3);
    EXPECT_EQ(test_heap::outstanding(), 0);
}

} // namespace

namespace {

/* The platform's block calls themselves, on an 80 x 25 buffer with an array
 * of 4 x 2 cells: the regions that the console refuses, and how it gives
 * them back, and the part used that it gives back for the others. */
struct region_case {
    // The origin is a cell of the array and the region is a rectangle of the buffer, both 0-based,
    // the region's edges inclusive. The field after is what the call must leave in the region it
    // was given.
    const char *name;
    bool write;
    COORD origin;
    SMALL_RECT region;
    BOOL result;
    SMALL_RECT after;
    bool wine_departs; /* Wine's console accepts it, or gives another region back */
};

class RegionTest : public ConsoleTest, public ::testing::WithParamInterface<region_case> {};

TEST_P(RegionTest, RefusedAsTheConsoleRefusesItAndTheRegionGivenBack) {
    const region_case &c = GetParam();
    if (c.wine_departs && fixture::under_wine())
        GTEST_SKIP() << "Wine's console departs from Windows' here";
    // Opens the active screen buffer itself, so the calls reach the console even when standard
    // output is redirected. Reading and writing the buffer need both access rights.
    HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    const std::vector<CHAR_INFO> screen = fixture::cells();
    CHAR_INFO cells[8];
    for (CHAR_INFO &cell : cells)
        cell = wide('q', 0x5E);
    // The platform writes the part used back through this argument, so it gets a copy and the case
    // keeps its own.
    SMALL_RECT region = c.region;
    BOOL result = c.write ? WriteConsoleOutputW(console, cells, COORD{4, 2}, c.origin, &region)
                          : ReadConsoleOutputW(console, cells, COORD{4, 2}, c.origin, &region);
    CloseHandle(console);
    // A BOOL is true for any nonzero value, so the two are compared as truth values, not as
    // numbers.
    EXPECT_EQ(result != FALSE, c.result != FALSE) << c.name;
    EXPECT_EQ(region.Left, c.after.Left) << c.name;
    EXPECT_EQ(region.Top, c.after.Top) << c.name;
    EXPECT_EQ(region.Right, c.after.Right) << c.name;
    EXPECT_EQ(region.Bottom, c.after.Bottom) << c.name;
    // A write only reads the array, and a failed read must store nothing, so the markers have to
    // survive in both; after a successful read they are not checked.
    if (!c.result || c.write) { /* nothing read into the caller's cells */
        for (const CHAR_INFO &cell : cells)
            EXPECT_TRUE(same(cell, wide('q', 0x5E))) << c.name;
    }
    // A write can succeed without writing: the region wholly right of the buffer starts at column
    // 80, one past the last, and gives TRUE. Only a write that starts inside the buffer is
    // expected to show at its top-left cell; otherwise the screen must be unchanged.
    bool wrote = c.write && c.result && c.after.Left < 80;
    if (wrote) {
        EXPECT_TRUE(same(fixture::cell(c.after.Left, c.after.Top), wide('q', 0x5E))) << c.name;
    } else {
        EXPECT_TRUE(same(fixture::cells(), screen)) << c.name;
    }
}

/* The same on a handle that is no console's: the call fails, and the region
 * comes back as the arguments decide, cut to what the array holds from its
 * origin where they are accepted. */
struct bad_handle_case {
    // No result field is needed, since the call must fail in every case; only the region it leaves
    // behind differs.
    const char *name;
    bool write;
    COORD origin;
    SMALL_RECT region, after;
};

class BadHandleRegionTest : public ConsoleTest,
                            public ::testing::WithParamInterface<bad_handle_case> {};

TEST_P(BadHandleRegionTest, FailsWithTheRegionCutToTheArray) {
    const bad_handle_case &c = GetParam();
    const std::vector<CHAR_INFO> screen = fixture::cells();
    CHAR_INFO cells[8];
    for (CHAR_INFO &cell : cells)
        cell = wide('q', 0x5E);
    SMALL_RECT region = c.region;
    // With no buffer behind the handle, the region can only be cut by the size of the array and
    // the origin in it.
    BOOL result =
        c.write ? WriteConsoleOutputW(INVALID_HANDLE_VALUE, cells, COORD{4, 2}, c.origin, &region)
                : ReadConsoleOutputW(INVALID_HANDLE_VALUE, cells, COORD{4, 2}, c.origin, &region);
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(region.Left, c.after.Left) << c.name;
    EXPECT_EQ(region.Top, c.after.Top) << c.name;
    EXPECT_EQ(region.Right, c.after.Right) << c.name;
    EXPECT_EQ(region.Bottom, c.after.Bottom) << c.name;
    for (const CHAR_INFO &cell : cells)
        EXPECT_TRUE(same(cell, wide('q', 0x5E))) << c.name;
    EXPECT_TRUE(same(fixture::cells(), screen)) << c.name;
}

// From origin (1, 0) the 4 x 2 array has 3 columns and 2 rows left, so {10, 7, 15, 11} becomes
// right 10 + 3 - 1 = 12 and bottom 7 + 2 - 1 = 8. With the origin at the array's height nothing is
// left: the read gives back an empty region, right and bottom each one less than left and top,
// while the write leaves it as given.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BadHandleRegionTest,
    ::testing::Values(
        bad_handle_case{"read", false, {1, 0}, {10, 7, 15, 11}, {10, 7, 12, 8}},
        bad_handle_case{"write", true, {1, 0}, {10, 7, 15, 11}, {10, 7, 12, 8}},
        bad_handle_case{"read, one cell", false, {3, 1}, {5, 3, 5, 3}, {5, 3, 5, 3}},
        bad_handle_case{"read wholly outside the buffer, no buffer looked at",
                        false,
                        {0, 0},
                        {100, 70, 105, 71},
                        {100, 70, 103, 71}},
        bad_handle_case{"read, inverted: as given", false, {0, 0}, {10, 7, 8, 11}, {10, 7, 8, 11}},
        bad_handle_case{
            "read, origin at the array's height", false, {0, 2}, {10, 7, 15, 11}, {10, 7, 9, 6}},
        bad_handle_case{"write, origin at the array's height: as given",
                        true,
                        {0, 2},
                        {10, 7, 15, 11},
                        {10, 7, 15, 11}}));

// Edges are inclusive and the buffer's last column and row are 79 and 24, so 80 and 25 are the
// first positions outside. The region named inside is 4 x 2, exactly the size of the array.
const SMALL_RECT inverted_columns = {5, 3, 4, 4}, inverted_rows = {5, 3, 8, 2},
                 inside = {5, 3, 8, 4}, wholly_right = {80, 3, 83, 4},
                 wholly_below = {5, 25, 8, 26}, partly_right = {78, 3, 81, 4},
                 one_column = {5, 3, 5, 4}, one_row = {5, 3, 8, 3};

// Reads and writes differ at the limits: wholly right of the buffer a read fails and a write
// succeeds, both leaving the region as given. Partly outside, both succeed and the right edge is
// cut from 81 to 79. Reading from origin (1, 1) leaves 3 columns and 1 row of the array, so {5, 3,
// 8, 4} comes back as {5, 3, 7, 3}.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RegionTest,
    ::testing::Values(
        region_case{"read, left right of right",
                    false,
                    {0, 0},
                    inverted_columns,
                    FALSE,
                    inverted_columns,
                    false},
        region_case{
            "read, top below bottom", false, {0, 0}, inverted_rows, FALSE, inverted_rows, false},
        /* Some versions of Windows keep the right edge as given here. */
        region_case{"read, origin at the array's width: the region given back empty",
                    false,
                    {4, 0},
                    inside,
                    FALSE,
                    SMALL_RECT{5, 3, 4, 2},
                    false},
        region_case{"read, origin at the array's height: the region given back empty",
                    false,
                    {0, 2},
                    inside,
                    FALSE,
                    SMALL_RECT{5, 3, 4, 2},
                    false},
        region_case{"read wholly right of the buffer",
                    false,
                    {0, 0},
                    wholly_right,
                    FALSE,
                    wholly_right,
                    false},
        region_case{"read wholly below the buffer",
                    false,
                    {0, 0},
                    wholly_below,
                    FALSE,
                    wholly_below,
                    false},
        region_case{"read partly right of the buffer",
                    false,
                    {0, 0},
                    partly_right,
                    TRUE,
                    SMALL_RECT{78, 3, 79, 4},
                    false},
        region_case{"read from within the array",
                    false,
                    {1, 1},
                    inside,
                    TRUE,
                    SMALL_RECT{5, 3, 7, 3},
                    false},
        region_case{"read, one column", false, {0, 0}, one_column, TRUE, one_column, false},
        region_case{"read, one row", false, {0, 0}, one_row, TRUE, one_row, false},
        region_case{"write, one column", true, {0, 0}, one_column, TRUE, one_column, false},
        region_case{"write, one row", true, {0, 0}, one_row, TRUE, one_row, false},
        region_case{"write, left right of right",
                    true,
                    {0, 0},
                    inverted_columns,
                    FALSE,
                    inverted_columns,
                    true},
        region_case{
            "write, top below bottom", true, {0, 0}, inverted_rows, FALSE, inverted_rows, true},
        region_case{
            "write, origin at the array's width", true, {4, 0}, inside, FALSE, inside, true},
        region_case{"write wholly right of the buffer",
                    true,
                    {0, 0},
                    wholly_right,
                    TRUE,
                    wholly_right,
                    false},
        region_case{"write partly right of the buffer",
                    true,
                    {0, 0},
                    partly_right,
                    TRUE,
                    SMALL_RECT{78, 3, 79, 4},
                    false}));

} // namespace

namespace {

/* A block wholly outside the buffer: a read of it fails and leaves the
 * caller's cells, a write of it succeeds and writes nothing. */
TEST_F(BlockTest, BlockWhollyOutsideTheBufferReadsNothing) {
    const std::vector<CHAR_INFO> screen = fixture::cells();
    // 24 cells are exactly the 12 x 2 block at (201, 8); the wide read below covers 3 x 2 and
    // needs only six of its array.
    con_cell narrow[24];
    CHAR_INFO cells[24];
    for (int i = 0; i < 24; ++i) {
        narrow[i] = con_cell{'q', 1};
        cells[i] = wide('q', 1);
    }
    // The first block lies past the right and bottom edges, the second only below the last row:
    // its columns 3 to 5 do exist, so being outside in one direction is enough for the read to
    // fail.
    EXPECT_EQ(con_read_block(201, 8, 212, 9, narrow), 0);
    EXPECT_EQ(con_read_block_wide(3, 40, 5, 41, cells), 0);
    EXPECT_EQ(con_write_block(201, 8, 212, 9, narrow), 1);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(narrow[i].character, 'q') << i;
        EXPECT_TRUE(same(cells[i], wide('q', 1))) << i;
    }
    EXPECT_TRUE(same(fixture::cells(), screen));
}

} // namespace

namespace {

/* A unit of Latin-1 above 127 written wide reads narrow as its own byte:
 * the host platforms' code page is Latin-1. */
TEST_F(ConsoleTest, NarrowReadOfALatin1UnitGivesItsByte) {
    if (fixture::under_wine())
        GTEST_SKIP() << "Wine's console narrows through its own code page";
    // All three fit in one byte with its top bit set, and 0xFF is the last unit that does. The
    // narrow read must keep them, where a rule that took everything beyond ASCII for unknown would
    // give question marks.
    const CHAR_INFO written[3] = {wide(0x00E9, 0x0017), wide(0x00A0, 0x0017), wide(0x00FF, 7)};
    ASSERT_EQ(con_write_block_wide(3, 2, 5, 2, written), 1);
    // Starts as zeros, so none of the expected bytes can be there unless the read stored it.
    con_cell read[3] = {};
    ASSERT_EQ(con_read_block(3, 2, 5, 2, read), 1);
    EXPECT_EQ(read[0].character, 0xE9);
    EXPECT_EQ(read[1].character, 0xA0);
    EXPECT_EQ(read[2].character, 0xFF);
}

} // namespace

/*
 * Checks the record that describes the console, and the shapes of the cursor. The record tests
 * arrange a buffer, window, cursor and attribute, make one query, and compare the fields, whose
 * positions count from 1 and are cut to a byte; a further test fixes the byte layout. The shape
 * tests set one shape after another and read the cursor's size and visibility back from the
 * console.
 */
#include <cstring>

#include "console.h"
#include "console_fixture.h"

namespace {

struct text_info_case {
    const char *name;
    int width, height;
    SMALL_RECT window;
    int cursor_x, cursor_y;
    WORD attribute;
    // Values are given in the record's byte order. Positions are the 0-based ones plus 1, and only
    // the low 8 bits are kept: a height of 300 reads 44, a window top of 275 reads 276 - 256 = 20,
    // and a cursor in column 255 reads 0.
    con_text_info expected;
};

class TextInfoTest : public ConsoleTest, public ::testing::WithParamInterface<text_info_case> {};

TEST_P(TextInfoTest, RecordsOneQuery) {
    const text_info_case &c = GetParam();
    SET_UP_CONSOLE(c.width, c.height);
    fixture::set_attribute(c.attribute);
    fixture::set_cursor(c.cursor_x, c.cursor_y);
    // Set after the cursor, since one case has its cursor at column 255, outside a window that
    // ends at column 179.
    SET_WINDOW(c.window);

    con_text_info record;
    // A field that the call leaves alone would read 0xAA, 170, which no case expects.
    std::memset(&record, 0xAA, sizeof record);
    con_get_text_info(&record);
    const con_text_info &e = c.expected;
    EXPECT_EQ(record.win_left, e.win_left) << c.name;
    EXPECT_EQ(record.win_top, e.win_top) << c.name;
    EXPECT_EQ(record.win_right, e.win_right) << c.name;
    EXPECT_EQ(record.win_bottom, e.win_bottom) << c.name;
    EXPECT_EQ(record.attribute, e.attribute) << c.name;
    EXPECT_EQ(record.normal_attribute, 7) << c.name;
    EXPECT_EQ(record.mode, 3) << c.name;
    EXPECT_EQ(record.screen_height, e.screen_height) << c.name;
    EXPECT_EQ(record.screen_width, e.screen_width) << c.name;
    EXPECT_EQ(record.cursor_x, e.cursor_x) << c.name;
    EXPECT_EQ(record.cursor_y, e.cursor_y) << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, TextInfoTest,
    ::testing::Values(
        text_info_case{"300 rows cut to 8 bits", 80, 300, {0, 0, 79, 24}, 0, 0, 0x0007,
                       {1, 1, 80, 25, 7, 7, 3, 44, 80, 1, 1}},
        text_info_case{"window at the buffer's end", 80, 300, {0, 275, 79, 299}, 4, 299, 0x0007,
                       {1, 20, 80, 44, 7, 7, 3, 44, 80, 5, 44}},
        text_info_case{"256 columns read as 0", 256, 30, {100, 2, 179, 26}, 255, 5, 0x0007,
                       {101, 3, 180, 27, 7, 7, 3, 30, 0, 0, 6}},
        text_info_case{"flag bits dropped", 80, 25, {0, 0, 79, 24}, 9, 3, 0x801E,
                       {1, 1, 80, 25, 0x1E, 7, 3, 25, 80, 10, 4}}));
// clang-format on

TEST_F(ConsoleTest, TextInfoFieldsInTheirOrder) {
    /* Callers written against the byte layout index the record directly. */
    EXPECT_EQ(sizeof(con_text_info), 11u);
    EXPECT_EQ(offsetof(con_text_info, attribute), 4u);
    EXPECT_EQ(offsetof(con_text_info, screen_height), 7u);
    EXPECT_EQ(offsetof(con_text_info, screen_width), 8u);
    EXPECT_EQ(offsetof(con_text_info, cursor_y), 10u);
}

struct shape_case {
    int shape;
    DWORD size;
    BOOL visible;
};

class CursorShapeTest : public ConsoleTest, public ::testing::WithParamInterface<shape_case> {};

/* From a solid cursor, and then from a hidden one, each shape gives exactly
 * its size and visibility. */
TEST_P(CursorShapeTest, GivesTheShape) {
    const shape_case &c = GetParam();
    // Two starts are needed to see both properties change: from solid, a size left alone would
    // stay 99, and from hidden, a visibility left alone would stay false.
    for (int start : {CON_CURSOR_SOLID, CON_CURSOR_HIDDEN}) {
        con_set_cursor_shape(start);
        con_set_cursor_shape(c.shape);
        CONSOLE_CURSOR_INFO cursor = fixture::cursor_info();
        EXPECT_EQ(cursor.dwSize, c.size) << "from shape " << start;
        // BOOL is an integer in which a nonzero value means true, so both sides are reduced to
        // true or false first.
        EXPECT_EQ(!!cursor.bVisible, !!c.visible) << "from shape " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CursorShapeTest,
                         ::testing::Values(shape_case{CON_CURSOR_HIDDEN, 10, FALSE},
                                           shape_case{CON_CURSOR_SOLID, 99, TRUE},
                                           shape_case{CON_CURSOR_NORMAL, 10, TRUE}));

TEST_F(ConsoleTest, UnknownCursorShapeChangesNothing) {
    // Solid is the start because its size, 99, differs from the 10 of the other two shapes; a fall
    // back to either would show.
    con_set_cursor_shape(CON_CURSOR_SOLID);
    for (int shape : {3, -1, 100}) {
        con_set_cursor_shape(shape);
        CONSOLE_CURSOR_INFO cursor = fixture::cursor_info();
        EXPECT_EQ(cursor.dwSize, 99u) << shape;
        EXPECT_TRUE(cursor.bVisible) << shape;
    }
}

} // namespace

/* A null record is taken as the other operations take a null array: the
 * call does nothing, and the console stays as it was. */
TEST_F(ConsoleTest, NullTextInfoRecordDoesNothing) {
    fixture::set_cursor(3, 4);
    con_get_text_info(nullptr);
    con_text_info record;
    con_get_text_info(&record);
    EXPECT_EQ(record.cursor_x, 4);
    EXPECT_EQ(record.cursor_y, 5);
}

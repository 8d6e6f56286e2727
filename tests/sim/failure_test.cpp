/* Failures of the console, which only the simulated console can arrange:
 * every operation stays silent, returns its neutral value and leaves the
 * console and the caller's memory as they were. */
#include <cstring>
#include <functional>

#include "console.h"
#include "console_fixture.h"
#include "internal.h"
#include "sim.h"
#include "test_heap.h"

namespace {

using sim::call;

// Copies the state of the simulated console, makes chosen console calls fail, runs the con_
// operations and compares the copy with what is there afterwards. The table every_operation feeds
// the two broad tests, one with both devices refused and one with only the screen-buffer query
// refused. The later tests refuse single calls to show which steps of clearing, resetting and
// block transfer still run. A refusal stays on until it is switched off, so several can add up
// within a test.
struct snapshot {
    std::vector<CHAR_INFO> cells;
    CONSOLE_SCREEN_BUFFER_INFO info;
    CONSOLE_CURSOR_INFO cursor;
    DWORD input_mode;
};

// Also runs while calls are refused and between counted calls, so it relies on the fixture reading
// the console by a route that neither fails nor is counted.
snapshot take() {
    return snapshot{fixture::cells(), fixture::info(), fixture::cursor_info(), sim::input_mode()};
}

void expect_unchanged(const snapshot &before, const char *name) {
    snapshot now = take();
    // The length comes from the present buffer, so both snapshots must be of a buffer of the same
    // size.
    EXPECT_EQ(
        std::memcmp(now.cells.data(), before.cells.data(), now.cells.size() * sizeof(CHAR_INFO)), 0)
        << name << ": the screen changed";
    EXPECT_EQ(now.info.dwCursorPosition.X, before.info.dwCursorPosition.X) << name;
    EXPECT_EQ(now.info.dwCursorPosition.Y, before.info.dwCursorPosition.Y) << name;
    EXPECT_EQ(now.info.wAttributes, before.info.wAttributes) << name;
    EXPECT_EQ(now.cursor.dwSize, before.cursor.dwSize) << name;
    EXPECT_EQ(now.cursor.bVisible, before.cursor.bVisible) << name;
    EXPECT_EQ(now.input_mode, before.input_mode) << name;
}

/* A console with content, a cursor away from the corner, an attribute with
 * flag bits and a solid cursor, so that any change shows. */
class FailureTest : public ConsoleTest {
  protected:
    void SetUp() override {
        // The base gives a fresh 80 x 25 console, so it has to run before the content is put on
        // it.
        ConsoleTest::SetUp();
        // One letter for each of the 25 rows, so a shifted or blanked row shows in row_labels().
        fixture::label_rows("abcdefghijklmnopqrstuvwxy");
        sim::set_cursor(7, 9);
        // The colours are the low byte, 0x2E, and the flag bits the high byte, 0x81. The cells
        // themselves keep attribute 7, as label_rows() paints text alone.
        sim::set_attribute(0x812E);
        sim::set_cursor_info(CONSOLE_CURSOR_INFO{99, TRUE});
        sim::type_ahead(u"ab\r");
        // Comes last, so that nothing the set-up allocated is counted against an operation.
        test_heap::reset();
    }
};

// A case with queries_screen false is skipped when only the query is refused: con_goto(2, 2), for
// one, does without it and would really move the cursor.
struct neutral_case {
    const char *name;
    std::function<int()> operation; /* its result, or 0 for one without */
    int neutral;
    bool queries_screen; /* starts from the screen-buffer query */
};

// Four cells hold the 2 x 2 block that the cases transfer; the same array serves as destination of
// the reads and source of the writes.
con_cell narrow[4];
CHAR_INFO wide_cells[4];

// clang-format off
const neutral_case every_operation[] = {
    {"cursor column", [] { return con_cursor_column(); }, 1, true},
    {"cursor row", [] { return con_cursor_row(); }, 1, true},
    {"screen info", [] { CONSOLE_SCREEN_BUFFER_INFO i; return con_get_screen_info(&i); }, 0, true},
    {"goto", [] { con_goto(2, 2); return 0; }, 0, false},
    {"set attribute", [] { con_set_attribute(1); return 0; }, 0, false},
    {"normal attribute", [] { con_normal_attribute(); return 0; }, 0, false},
    {"high intensity", [] { con_high_intensity(); return 0; }, 0, true},
    {"low intensity", [] { con_low_intensity(); return 0; }, 0, true},
    {"foreground", [] { con_set_foreground(1); return 0; }, 0, true},
    {"background", [] { con_set_background(1); return 0; }, 0, true},
    {"cursor shape", [] { con_set_cursor_shape(CON_CURSOR_HIDDEN); return 0; }, 0, false},
    {"clear to line end", [] { con_clear_to_line_end(); return 0; }, 0, true},
    {"clear screen", [] { con_clear_screen(); return 0; }, 0, true},
    {"reset", [] { con_reset(); return 0; }, 0, false},
    {"delete line", [] { con_delete_line(); return 0; }, 0, true},
    {"insert line", [] { con_insert_line(); return 0; }, 0, true},
    {"read block", [] { return con_read_block(1, 1, 2, 2, narrow); }, 0, false},
    {"write block", [] { return con_write_block(1, 1, 2, 2, narrow); }, 0, false},
    {"read block wide", [] { return con_read_block_wide(1, 1, 2, 2, wide_cells); }, 0, false},
    {"write block wide", [] { return con_write_block_wide(1, 1, 2, 2, wide_cells); }, 0, false},
    {"move block", [] { return con_move_block(1, 1, 2, 2, 5, 5); }, 0, true},
    {"write string", [] { con_write_string("text"); return 0; }, 0, false},
    {"write string wide", [] { con_write_string_wide(nullptr); return 0; }, 0, false},
    {"read hidden", [] { return int(con_read_hidden("prompt")[0]); }, 0, false},
    {"read hidden wide", [] { return int(con_read_hidden_wide(nullptr)[0]); }, 0, false},
};
// clang-format on

TEST_F(FailureTest, WithoutAConsoleNothingHappens) {
    sim::refuse_open("CONOUT$");
    sim::refuse_open("CONIN$");
    for (const neutral_case &c : every_operation) {
        // Refilled for each case, so a changed cell points to the case that wrote it.
        std::memset(narrow, 'n', sizeof narrow);
        const snapshot before = take();
        EXPECT_EQ(c.operation(), c.neutral) << c.name;
        expect_unchanged(before, c.name);
        EXPECT_EQ(narrow[0].character, 'n') << c.name;
        EXPECT_EQ(sim::untaken_keys(), u"ab\r") << c.name << ": input was thrown away";
    }
    // Equal counts mean that an operation gives up at the failed open; a single CloseHandle would
    // already make the total larger.
    EXPECT_EQ(sim::console_calls(), sim::calls(call::CreateFileA))
        << "a call other than the failed opens";
    EXPECT_EQ(test_heap::allocations(), 0);
}

TEST_F(FailureTest, WithoutAScreenQueryNothingChanges) {
    // The devices still open here, so an operation gets as far as the query and then has a handle
    // to give back.
    sim::refuse(call::GetConsoleScreenBufferInfo);
    for (const neutral_case &c : every_operation) {
        if (!c.queries_screen)
            continue;
        const snapshot before = take();
        EXPECT_EQ(c.operation(), c.neutral) << c.name;
        expect_unchanged(before, c.name);
    }
    EXPECT_EQ(sim::calls(call::CloseHandle), sim::calls(call::CreateFileA));
    // No memory may be taken before the query has succeeded.
    EXPECT_EQ(test_heap::allocations(), 0);
}

TEST_F(FailureTest, TextInfoWithoutAConsoleKeepsEveryByte) {
    for (bool no_device : {true, false}) {
        // The first pass refuses the device and allows the query; the second lets the device open
        // and refuses the query.
        sim::refuse_open("CONOUT$", no_device);
        sim::refuse(call::GetConsoleScreenBufferInfo, !no_device);
        con_text_info record;
        // A pattern other than zero also exposes a record that was cleared before the failure was
        // noticed.
        std::memset(&record, 0x5A, sizeof record);
        con_get_text_info(&record);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&record);
        for (size_t i = 0; i < sizeof record; ++i)
            EXPECT_EQ(bytes[i], 0x5A) << "byte " << i;
    }
}

TEST_F(FailureTest, RefusedFillsAreStillFollowedByTheOtherCalls) {
    sim::refuse(call::FillConsoleOutputCharacterA);
    con_clear_screen();
    EXPECT_EQ(sim::calls(call::FillConsoleOutputAttribute), 1);
    EXPECT_EQ(fixture::row_labels(), "abcdefghijklmnopqrstuvwxy"); /* characters stay */
    // The cells had attribute 7 before, so 0x812E shows that the fill ran and used the current
    // attribute.
    EXPECT_EQ(fixture::cell(50, 20).Attributes, 0x812E);           /* attributes blanked */
    EXPECT_EQ(sim::cursor().X, 0);
    EXPECT_EQ(sim::cursor().Y, 0);

    sim::refuse(call::FillConsoleOutputAttribute);
    // The cursor is at row 0 from the first clear; without moving it away the check below would
    // prove nothing.
    sim::set_cursor(7, 9);
    con_clear_screen(); /* both fills refused: the cursor still moves */
    EXPECT_EQ(sim::cursor().Y, 0);
}

TEST_F(FailureTest, ResetStepsFailOnTheirOwn) {
    sim::refuse(call::SetConsoleTextAttribute);
    con_reset();
    EXPECT_EQ(fixture::row_labels(), std::string(25, ' '));
    EXPECT_EQ(fixture::cell(0, 0).Attributes, 0x812E); /* the attribute was never set */
    // The size was 99, so 10 shows that the cursor step ran although the attribute step had
    // failed.
    EXPECT_EQ(sim::cursor_info().dwSize, 10u);
}

TEST_F(FailureTest, RefusedBlockTransfersChangeNothing) {
    const snapshot before = take();
    sim::refuse(call::ReadConsoleOutputA);
    sim::refuse(call::ReadConsoleOutputW);
    std::memset(narrow, 'n', sizeof narrow);
    std::memset(wide_cells, 'w', sizeof wide_cells);
    EXPECT_EQ(con_read_block(1, 1, 2, 2, narrow), 0);
    EXPECT_EQ(narrow[3].character, 'n');
    EXPECT_EQ(con_read_block_wide(1, 1, 2, 2, wide_cells), 0);
    // The letter w is 0x77, so two untouched bytes read as 0x7777.
    EXPECT_EQ(wide_cells[3].Attributes, 0x7777);
    EXPECT_EQ(con_move_block(1, 1, 2, 2, 5, 5), 0);
    EXPECT_EQ(sim::calls(call::WriteConsoleOutputA), 0) << "the move wrote after a failed read";

    // The move reads before it writes, so reading must work again for it to reach the refused
    // write.
    sim::refuse(call::ReadConsoleOutputA, false);
    sim::refuse(call::WriteConsoleOutputA);
    sim::refuse(call::WriteConsoleOutputW);
    EXPECT_EQ(con_write_block(1, 1, 2, 2, narrow), 0);
    EXPECT_EQ(con_write_block_wide(1, 1, 2, 2, wide_cells), 0);
    EXPECT_EQ(con_move_block(1, 1, 2, 2, 5, 5), 0);
    expect_unchanged(before, "refused transfers");
    // The move has failed once at its read and once at its write; on both paths any memory it took
    // must be given back.
    EXPECT_EQ(test_heap::outstanding(), 0);
}

} // namespace

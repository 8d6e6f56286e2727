/* Hidden input on the simulated console, whose keyboard the tests type on. */
#include <string>

#include "console.h"
#include "console_fixture.h"
#include "sim.h"

namespace {

using sim::call;

const DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
const DWORD raw_input_mode = 0; /* the read's: no line input, echo or processing */

// Copies up to the zero unit, so the text must be terminated. The result can be compared with u""
// literals, whose char16_t is a type of its own.
std::u16string wide_string(const WCHAR *text) {
    std::u16string out;
    for (; *text; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

// Spelled out unit by unit with its own terminator, so it does not depend on the type of a wide
// literal.
const WCHAR wide_prompt[] = {'P', 'I', 'N', ':', ' ', 0};

class HiddenInputTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        sim::set_input_mode(cooked);
        // Row 3 is where expect_only_prompt() looks for the prompt; the line end then takes the
        // cursor to row 4.
        sim::set_cursor(0, 3);
    }
    /* The screen must show the prompt and nothing else; the line end moved
     * the cursor to the start of the next row. */
    void expect_only_prompt(const std::string &prompt) {
        // All 25 rows are compared, so a key echoed anywhere on the screen fails the test.
        std::vector<std::string> expected(25, std::string(80, ' '));
        expected[3].replace(0, prompt.size(), prompt);
        EXPECT_EQ(fixture::text(0, 25), expected);
        EXPECT_EQ(sim::cursor().X, 0);
        EXPECT_EQ(sim::cursor().Y, 4);
        EXPECT_EQ(sim::input_mode(), cooked);
        // Exactly two changes are allowed: to 0, where keys come singly, without echo and with
        // Ctrl+C as a plain character, and back to the mode found.
        EXPECT_EQ(sim::modes_set(), (std::vector<DWORD>{0, cooked}));
    }
};

struct typing_case {
    const char *name;
    std::u16string before, during;
    std::string result;
    std::u16string left_over; /* keys the read did not take */
};

class TypingTest : public HiddenInputTest, public ::testing::WithParamInterface<typing_case> {};

TEST_P(TypingTest, ReadsUpToEightKeysUnshown) {
    const typing_case &c = GetParam();
    sim::type_ahead(c.before);
    sim::type_during_read(c.during);
    EXPECT_EQ(std::string(con_read_hidden("Password: ")), c.result) << c.name;
    EXPECT_EQ(sim::untaken_keys(), c.left_over) << c.name;
    expect_only_prompt("Password: ");
}

// The eight-key case has no Enter among the keys taken: the read stops by itself after 8 and
// leaves the Enter and the x behind.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypingTest,
    ::testing::Values(
        typing_case{"Enter at once", u"", u"\r", "", u""},
        typing_case{"three keys and Enter", u"", u"abc\r", "abc", u""},
        typing_case{"eight keys end the read", u"", u"12345678\rx", "12345678", u"\rx"},
        typing_case{"backspace and Ctrl+C are characters", u"", u"a\b\x03z\r", "a\b\x03z", u""},
        typing_case{"keys typed before the prompt are dropped", u"old\r", u"new\r", "new", u""}));

TEST_F(HiddenInputTest, PromptAfterTheModeSwitchLineEndBeforeItsRestore) {
    // One key and Enter make exactly the two ReadConsoleA calls expected below.
    sim::type_during_read(u"k\r");
    con_read_hidden("?");
    /* The prompt and the line end each open the screen by themselves. */
    const std::vector<call> write = {call::CreateFileA, call::lstrlenA, call::WriteConsoleA,
                                     call::CloseHandle};
    std::vector<call> expected = {call::CreateFileA, call::GetConsoleMode, call::SetConsoleMode};
    expected.insert(expected.end(), write.begin(), write.end());
    // The flush follows the prompt, so keys typed while the prompt was being written are dropped
    // too.
    expected.insert(expected.end(),
                    {call::FlushConsoleInputBuffer, call::ReadConsoleA, call::ReadConsoleA});
    expected.insert(expected.end(), write.begin(), write.end());
    expected.insert(expected.end(),
                    {call::SetConsoleMode, call::FlushConsoleInputBuffer, call::CloseHandle});
    // The whole log is compared, so an additional call fails the test as much as a wrong order
    // does.
    EXPECT_EQ(sim::call_log(), expected);
}

TEST_F(HiddenInputTest, WideReadTakesSixteenBitKeysAndKeepsItsOwnBuffer) {
    sim::type_during_read(u"first\r");
    const char *narrow = con_read_hidden(nullptr);
    sim::type_during_read(u"\u00E9\u263A!\r");
    const WCHAR *wide = con_read_hidden_wide(wide_prompt);
    EXPECT_EQ(wide_string(wide), u"\u00E9\u263A!");
    // The wide read came in between, so the narrow text survives only if the two reads have
    // separate buffers.
    EXPECT_EQ(std::string(narrow), "first");
    // Five characters of prompt and one blank: the first key would have been echoed in that sixth
    // cell.
    EXPECT_EQ(fixture::text(4, 1)[0].substr(0, 6), "PIN:  "); /* after the first line end */

    sim::type_during_read(u"x\r");
    // EXPECT_EQ on two char pointers compares addresses, not texts, which is what is wanted here.
    EXPECT_EQ(con_read_hidden(""), narrow); /* the same buffer, overwritten */
    EXPECT_EQ(std::string(narrow), "x");
    EXPECT_EQ(wide_string(wide), u"\u00E9\u263A!");
}

/* C++'s u"..." prompt goes as it is, and the input comes back as char16_t,
 * in the wide call's own buffer. */
TEST_F(HiddenInputTest, WideReadTakesACharSixteenPromptAndGivesCharSixteen) {
    sim::type_during_read(u"\u263Ab\r");
    const char16_t *input = con_read_hidden_wide(u"PIN: ");
    EXPECT_EQ(std::u16string(input), u"\u263Ab");
    EXPECT_EQ(fixture::text(3, 1)[0].substr(0, 6), "PIN:  "); /* the cursor's row */
    sim::type_during_read(u"c\r");
    EXPECT_EQ(static_cast<const void *>(con_read_hidden_wide(nullptr)),
              static_cast<const void *>(input));
    EXPECT_EQ(std::u16string(input), u"c");
}

TEST_F(HiddenInputTest, ShorterSecondInputLeavesNothingOfTheFirst) {
    // Eight keys end this read without Enter. If the next result were not terminated after its own
    // two keys, it would read "abngpass".
    sim::type_during_read(u"longpass");
    con_read_hidden("");
    sim::type_during_read(u"ab\r");
    EXPECT_EQ(std::string(con_read_hidden("")), "ab");
}

/* A key read that fails or delivers nothing ends the input, so the result
 * never shows a character of an earlier read. */
struct broken_read_case {
    const char *name;
    int broken_key; /* 0-based over the second read */
    bool fails;     /* the read fails, or it stores nothing */
    std::string result;
};

class BrokenReadTest : public HiddenInputTest,
                       public ::testing::WithParamInterface<broken_read_case> {};

TEST_P(BrokenReadTest, EndsTheInputThere) {
    const broken_read_case &c = GetParam();
    sim::type_during_read(u"SECRET12");
    // The first read must fill all eight places, so that any place the second read fails to set
    // would show an old character.
    ASSERT_EQ(std::string(con_read_hidden("")), "SECRET12");
    // Eight reads are done by now, so with broken_key 4 the read numbered 12, counted from 0, is
    // the fifth of the second input.
    int first_key = sim::calls(call::ReadConsoleA);
    if (c.fails) {
        // The keys simply run out: with broken_key 2 only "ab" is queued, and the third read finds
        // nothing and fails.
        sim::type_during_read(std::u16string(u"abcdefgh").substr(0, size_t(c.broken_key)));
    } else {
        // Enough keys for a full input, so only the empty read can cut the result short.
        sim::type_during_read(u"abcdefgh\r");
        sim::store_nothing_on_read(first_key + c.broken_key);
    }
    EXPECT_EQ(std::string(con_read_hidden("")), c.result) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Reads, BrokenReadTest,
                         ::testing::Values(broken_read_case{"first read fails", 0, true, ""},
                                           broken_read_case{"third read fails", 2, true, "ab"},
                                           broken_read_case{"first read empty", 0, false, ""},
                                           broken_read_case{"fifth read empty", 4, false, "abcd"}));

TEST_F(HiddenInputTest, ModeThatCannotBeReadOrSetIsNeverChanged) {
    for (call refused : {call::GetConsoleMode, call::SetConsoleMode}) {
        // The zero counts below are totals, so each pass needs a console that starts anew.
        sim::reset(80, 25);
        sim::set_input_mode(cooked);
        sim::refuse(refused);
        sim::type_ahead(u"ab\r");
        sim::type_during_read(u"cd\r");
        EXPECT_STREQ(con_read_hidden("Password: "), "");
        EXPECT_EQ(sim::input_mode(), cooked);
        EXPECT_TRUE(sim::modes_set().empty());
        // Reading in the unchanged mode would echo the keys, so no read may be tried.
        EXPECT_EQ(sim::calls(call::ReadConsoleA), 0);
        EXPECT_EQ(sim::calls(call::WriteConsoleA), 0) << "no prompt, no line end";
        EXPECT_EQ(sim::untaken_keys(), u"cd\r") << "waiting input is thrown away";
        EXPECT_EQ(sim::open_handles(), 0);
    }
}

/* Given back during the read, as a runtime's end on another thread would:
 * the mode that the read found, through the platform; outside a read the
 * platform is called with no mode, and nothing else is called. */
TEST_F(HiddenInputTest, GivenBackDuringTheReadTheModeItFoundIsSetBack) {
    sim::type_during_read(u"12\r");
    static DWORD mode_then;
    sim::before_read(1, [] {
        con_give_back();
        mode_then = sim::input_mode();
    });
    EXPECT_STREQ(con_read_hidden("PIN: "), "12");
    EXPECT_EQ(mode_then, cooked);
    EXPECT_EQ(sim::calls(call::con_give_back_console), 1);
    EXPECT_EQ(sim::input_mode(), cooked);
}

TEST_F(HiddenInputTest, GivenBackOutsideAReadNoModeIsSet) {
    sim::set_input_mode(ENABLE_ECHO_INPUT);
    con_give_back();
    con_give_back();
    EXPECT_EQ(sim::calls(call::con_give_back_console), 2);
    EXPECT_EQ(sim::console_calls(), 2);
    EXPECT_EQ(sim::input_mode(), DWORD{ENABLE_ECHO_INPUT});
}

TEST_F(HiddenInputTest, WithoutTheScreenTheReadStillTakesPlace) {
    // Screen and keyboard are opened separately; losing the screen costs the prompt and the line
    // end but not the input.
    sim::refuse_open("CONOUT$");
    sim::type_during_read(u"abc\r");
    EXPECT_STREQ(con_read_hidden("Password: "), "abc");
    EXPECT_EQ(sim::calls(call::WriteConsoleA), 0);
    EXPECT_EQ(sim::input_mode(), cooked);
}

TEST_F(HiddenInputTest, WithoutTheKeyboardTheResultIsEmptyAtOnce) {
    sim::type_during_read(u"abc\r");
    // Leaves "abc" in the buffer, so the empty result below shows that the old input is not handed
    // out again.
    con_read_hidden("");
    sim::refuse_open("CONIN$");
    sim::type_ahead(u"xyz\r");
    EXPECT_STREQ(con_read_hidden("Password: "), "");
    EXPECT_EQ(sim::calls(call::WriteConsoleA), 2) << "the first read's prompt and line end only";
    EXPECT_EQ(sim::untaken_keys(), u"xyz\r");
}

/* A control event during the read: Ctrl+C from another process, Ctrl+Break,
 * the window closed, logoff. The program's own handler, added after the
 * library's, runs first and finds the read as it is; where it lets the
 * event through, the process ends with the mode that the read found, and
 * where it keeps the process alive, the read goes on hidden. */
struct control_case {
    const char *name;
    DWORD event;
    int hosts_handler; /* none (-1), or what it returns */
};

int host_calls;
DWORD host_event, host_saw_mode;
BOOL host_answer;
BOOL WINAPI hosts_handler(DWORD event) {
    ++host_calls;
    host_event = event;
    host_saw_mode = sim::input_mode();
    return host_answer;
}

class ControlEventTest : public HiddenInputTest,
                         public ::testing::WithParamInterface<control_case> {
  protected:
    void TearDown() override {
        SetConsoleCtrlHandler(hosts_handler, FALSE);
        HiddenInputTest::TearDown();
    }
};

TEST_P(ControlEventTest, GivesTheModeBackWhereTheProcessEnds) {
    const control_case &c = GetParam();
    host_calls = 0;
    host_answer = c.hosts_handler == 1;
    if (c.hosts_handler >= 0) {
        ASSERT_TRUE(SetConsoleCtrlHandler(hosts_handler, TRUE));
    }
    sim::type_during_read(u"1234\r");
    sim::control_event_during_read(2, c.event);
    std::string result = con_read_hidden("PIN: ");
    ASSERT_EQ(sim::events_delivered().size(), 1u) << c.name;
    const sim::event_outcome &outcome = sim::events_delivered()[0];
    EXPECT_EQ(outcome.event, c.event) << c.name;
    if (c.hosts_handler >= 0) {
        EXPECT_EQ(host_calls, 1) << c.name;
        EXPECT_EQ(host_event, c.event) << c.name;
        EXPECT_EQ(host_saw_mode, raw_input_mode) << c.name << ": the host's handler runs first";
    }
    if (c.hosts_handler == 1) {
        EXPECT_TRUE(outcome.handled) << c.name;
        EXPECT_EQ(outcome.input_mode, raw_input_mode) << c.name << ": the read goes on hidden";
        EXPECT_EQ(result, "1234") << c.name;
    } else {
        EXPECT_FALSE(outcome.handled) << c.name;
        EXPECT_EQ(outcome.input_mode, cooked) << c.name << ": the process ends in this mode";
    }
    EXPECT_EQ(sim::input_mode(), cooked) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Events, ControlEventTest,
    ::testing::Values(
        control_case{"Ctrl+C, no handler of the host's", CTRL_C_EVENT, -1},
        control_case{"Ctrl+Break, no handler of the host's", CTRL_BREAK_EVENT, -1},
        control_case{"window closed", CTRL_CLOSE_EVENT, -1},
        control_case{"logoff", CTRL_LOGOFF_EVENT, -1},
        control_case{"Ctrl+C, the host's handler lets it through", CTRL_C_EVENT, 0},
        control_case{"window closed, the host's handler lets it through", CTRL_CLOSE_EVENT, 0},
        control_case{"Ctrl+C, the host's handler keeps the process", CTRL_C_EVENT, 1},
        control_case{"Ctrl+Break, the host's handler keeps the process", CTRL_BREAK_EVENT, 1}));

} // namespace

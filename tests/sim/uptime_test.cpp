/* The uptime clock and the uptime line on the simulated console, whose clock
 * the tests set. Standard output is the console here, so each field's text
 * lands where and in the colour the cursor and attribute are when it reaches
 * the file descriptor: a field left in a stdio buffer shows up misplaced. */
#include <algorithm>

#include "console.h"
#include "console_fixture.h"
#include "sim.h"
#include "uptime.h"

namespace {

using sim::call;

struct clock_case {
    const char *name;
    long long frequency, counter;
    bool counter_fails;
    DWORD ticks;
    double seconds;
};

class ClockTest : public ConsoleTest, public ::testing::WithParamInterface<clock_case> {};

TEST_P(ClockTest, GivesTheUptime) {
    const clock_case &c = GetParam();
    sim::set_frequency(c.frequency);
    sim::set_counter(c.counter);
    sim::refuse(call::QueryPerformanceCounter, c.counter_fails);
    sim::set_ticks(c.ticks);
    EXPECT_EQ(uptime_seconds(), c.seconds) << c.name;
    EXPECT_EQ(sim::calls(call::QueryPerformanceFrequency), 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ClockTest,
    ::testing::Values(
        clock_case{"counter over frequency", 10000000, 937845678000, false, 5, 93784.5678},
        clock_case{"counter beyond 32 bits", 3579545, 0x1234567890LL, false, 5,
                   78187493520.0 / 3579545.0},
        clock_case{"no counter: ticks", 0, 7, false, 2147483648u, 2147483.648},
        clock_case{"largest tick count", 0, 7, false, 4294967295u, 4294967.295},
        clock_case{"ticks wrapped", 0, 7, false, 0, 0.0},
        clock_case{"ticks times 0.001, not over 1000", 0, 7, false, 1063497603u,
                   1063497603u * 0.001},
        clock_case{"counter unreadable: ticks", 10000000, 937845678000, true, 1500, 1.5}));

TEST_F(ConsoleTest, TicksAreMultipliedNotDivided) {
    /* The two differ in the last place here, and that reaches the line. */
    sim::set_frequency(0);
    sim::set_ticks(1063497603u);
    char text[32];
    format_breakdown(text, sizeof text, uptime_seconds());
    EXPECT_STREQ(text, "12 days 07:24:57.603");
    format_breakdown(text, sizeof text, 1063497603u / 1000.0);
    EXPECT_STREQ(text, "12 days 07:24:57.602");
}

/* The line on row 12 of a 100-column buffer, the cursor starting mid-row,
 * the background blue. */
class LineTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fixture::set_up(100, 30));
        fixture::label_rows(std::string(30, '.'));
        sim::set_attribute(0x1F);
        sim::set_cursor(40, 11);
    }
    std::string row() { return fixture::text(11, 1)[0]; }
    WORD colour_at(int column) { return fixture::cell(column - 1, 11).Attributes; }
};

TEST_F(LineTest, FourFieldsAtTheirColumnsInTheirColours) {
    sim::set_counter(937845678000); /* 1 day 02:03:04.5678 at 10 MHz */
    sim::set_ticks(0x059709FA);
    {
        sim::stdout_on_console console;
        show_uptime(con_cursor_row());
    }
    EXPECT_EQ(row(), std::string("1 day 02:03:04.567") + std::string(11, '.') + "26.05 hours" +
                         std::string(9, '.') + "059709FA.." + "000000DA:5BF55FB0" +
                         std::string(24, '.'));
    struct {
        int first, last;
        WORD colour;
    } fields[] = {{1, 18, 0x1C}, {30, 40, 0x13}, {50, 57, 0x12}, {60, 76, 0x17}};
    for (const auto &f : fields)
        for (int column = f.first; column <= f.last; ++column)
            EXPECT_EQ(colour_at(column), f.colour) << "column " << column;
    EXPECT_EQ(colour_at(19), 0x07) << "a gap was written";
    /* One clock reading, before the first move; two counter reads in all. */
    const std::vector<call> &log = sim::call_log();
    auto first = [&log](call f) { return std::find(log.begin(), log.end(), f) - log.begin(); };
    EXPECT_LT(first(call::QueryPerformanceFrequency), first(call::SetConsoleCursorPosition));
    EXPECT_EQ(sim::calls(call::QueryPerformanceFrequency), 1);
    EXPECT_EQ(sim::calls(call::QueryPerformanceCounter), 2);
    EXPECT_EQ(sim::cursor().X, 76);
    EXPECT_EQ(sim::cursor().Y, 11);
}

TEST_F(LineTest, NoFourthFieldWhenTheCounterCannotBeRead) {
    sim::set_frequency(0);
    sim::set_ticks(4294967295u);
    sim::refuse(call::QueryPerformanceCounter);
    {
        sim::stdout_on_console console;
        show_uptime(12);
    }
    EXPECT_EQ(row(), std::string("49 days 17:02:47.295") + std::string(9, '.') + "1193.05 hours" +
                         std::string(7, '.') + "FFFFFFFF" + std::string(43, '.'));
    EXPECT_EQ(sim::cursor().X, 57); /* column 58 */
    EXPECT_EQ(sim::calls(call::SetConsoleCursorPosition), 3);
}

/* Without a fourth field the line ends in green; the program still ends in
 * foreground 7 on the background it found. */
TEST_F(LineTest, ProgramEndsInForegroundSevenWhenTheCounterCannotBeRead) {
    sim::set_frequency(0);
    sim::refuse(call::QueryPerformanceCounter);
    {
        sim::stdout_on_console console;
        print_uptime();
    }
    EXPECT_EQ(row().substr(49, 8), "00000000");
    EXPECT_EQ(colour_at(50), 0x12);
    EXPECT_EQ(sim::attribute(), 0x17);
}

TEST_F(LineTest, NarrowBufferRefusesTheMoveAndTheFieldFollowsOn) {
    ASSERT_TRUE(fixture::set_up(40, 5));
    sim::set_counter(10000000LL * 3600);
    {
        sim::stdout_on_console console;
        show_uptime(2);
    }
    /* Columns 50 and 60 lie outside: fields 3 and 4 follow field 2 and wrap. */
    EXPECT_EQ(fixture::text(1, 2),
              (std::vector<std::string>{"1:00:00.000                  1.00 hours0",
                                        "000000000000008:61C46800                "}));
}

TEST(UptimeLineTest, WithoutAConsoleTheTextsStillReachStandardOutput) {
    sim::reset(80, 25);
    sim::refuse_open("CONOUT$");
    sim::set_counter(937845678000);
    sim::set_ticks(0x059709FA);
    ::testing::internal::CaptureStdout();
    show_uptime(con_cursor_row());
    con_set_foreground(7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "1 day 02:03:04.56726.05 hours059709FA000000DA:5BF55FB0");
    EXPECT_EQ(sim::open_handles(), 0);
}

} // namespace

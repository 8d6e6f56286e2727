#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_fixture.h"
#include "uptime.h"

#include <gtest/gtest.h>

namespace {

struct line_case {
    double uptime;
    const char *breakdown;
    const char *hours;
};

class FieldTest : public ::testing::TestWithParam<line_case> {};

TEST_P(FieldTest, BreakdownAndHours) {
    const line_case &c = GetParam();
    char text[32];
    format_breakdown(text, sizeof text, c.uptime);
    EXPECT_STREQ(text, c.breakdown) << c.uptime;
    format_hours(text, sizeof text, c.uptime);
    EXPECT_STREQ(text, c.hours) << c.uptime;
}

/* Decimal literals are the nearest doubles; that is what the clock yields. */
INSTANTIATE_TEST_SUITE_P(
    Uptimes, FieldTest,
    ::testing::Values(line_case{0.0, "0:00:00.000", "0.00 hours"},
                      line_case{4.5678, "0:00:04.567", "0.00 hours"},    /* floored, not rounded */
                      line_case{36000.0, "10:00:00.000", "10.00 hours"}, /* hours not zero-filled */
                      line_case{86399.999, "23:59:59.999", "24.00 hours"},
                      line_case{86400.0, "1 day 00:00:00.000", "24.00 hours"},
                      line_case{172800.0, "2 days 00:00:00.000", "48.00 hours"},
                      line_case{93784.5678, "1 day 02:03:04.567", "26.05 hours"},
                      line_case{133874.039, "1 day 13:11:14.038", "37.19 hours"},
                      line_case{4294967.295, "49 days 17:02:47.295", "1193.05 hours"},
                      line_case{2147483647.999, "24855 days 03:14:07.999", "596523.24 hours"}));

/* A buffer exactly the size of the text and its terminator: the text fits,
 * and the byte after the buffer is never written, with the C library of the
 * platform (msvcrt's under Wine). */
TEST_P(FieldTest, ExactBufferHoldsTheTextAndNothingBeyond) {
    const line_case &c = GetParam();
    const char guard = '#';
    for (const char *expected : {c.breakdown, c.hours}) {
        std::string buffer(strlen(expected) + 2, guard); /* the text, 0, the guard */
        size_t size = strlen(expected) + 1;
        if (expected == c.breakdown)
            format_breakdown(&buffer[0], size, c.uptime);
        else
            format_hours(&buffer[0], size, c.uptime);
        EXPECT_STREQ(buffer.c_str(), expected) << c.uptime;
        EXPECT_EQ(buffer[size], guard) << "the byte after a buffer of " << size << " was written";
    }
}

/* Beyond the line's range every value would overflow its 32-bit field; the
 * line shows the nearest uptime inside the range instead. */
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, FieldTest,
    ::testing::Values(line_case{2147483648.0, "24855 days 03:14:07.999", "596523.24 hours"},
                      line_case{1e300, "24855 days 03:14:07.999", "596523.24 hours"},
                      line_case{HUGE_VAL, "24855 days 03:14:07.999", "596523.24 hours"},
                      line_case{-5.0, "0:00:00.000", "0.00 hours"},
                      line_case{NAN, "0:00:00.000", "0.00 hours"}));

/* The C library's own formatting of the hours text. On Windows it is taken
 * from msvcrt.dll itself, so that no header can route it elsewhere. */
std::string library_hours(double hours) {
    char text[32];
#ifdef _WIN32
    using formatter = int(__cdecl *)(char *, size_t, const char *, ...);
    FARPROC found = GetProcAddress(GetModuleHandleA("msvcrt.dll"), "_snprintf");
    /* Through the generic function type, which any function pointer may take. */
    auto msvcrt_snprintf = reinterpret_cast<formatter>(reinterpret_cast<void (*)()>(found));
    if (msvcrt_snprintf == nullptr)
        return "msvcrt has no _snprintf";
    msvcrt_snprintf(text, sizeof text, "%.2f hours", hours);
#else
    std::snprintf(text, sizeof text, "%.2f hours", hours);
#endif
    return text;
}

/* Exact halves of a hundredth of an hour: how they round is the C library's
 * rule, which differs between libraries, so the field must follow the one the
 * program runs on, whatever that rule is. */
TEST(HoursTest, HalvesRoundAsTheCLibraryDoes) {
    for (double uptime : {450.0, 1350.0, 2250.0, 4050.0, 18450.0}) {
        char text[32];
        format_hours(text, sizeof text, uptime);
        EXPECT_EQ(text, library_hours(uptime / 3600.0)) << uptime << " s";
    }
}

/* The program on a console whose text is yellow on blue, the cursor mid-row:
 * it leaves the foreground at 7 and the background as it found it. The
 * texts go to the tests' standard output, which is not this console, so the
 * cursor stays at the last field's column of the cursor's row. */
TEST_F(ConsoleTest, ProgramLeavesForegroundSevenOnTheBackgroundItFound) {
    fixture::set_attribute(0x1E);
    fixture::set_cursor(40, 6);
    print_uptime();
    std::fflush(stdout);
    CONSOLE_SCREEN_BUFFER_INFO after = fixture::info();
    EXPECT_EQ(after.wAttributes, 0x17);
    EXPECT_EQ(after.dwCursorPosition.X, 59);
    EXPECT_EQ(after.dwCursorPosition.Y, 6);
}

LARGE_INTEGER counter(long high, unsigned long low) {
    LARGE_INTEGER value;
    value.HighPart = static_cast<LONG>(high);
    value.LowPart = static_cast<DWORD>(low);
    return value;
}

TEST(CounterTest, ConvertsBothHalves) {
    EXPECT_EQ(counter_to_double(counter(0, 4294967295ul)), 4294967295.0); /* low half unsigned */
    EXPECT_EQ(counter_to_double(counter(0, 2147483648ul)), 2147483648.0);
    EXPECT_EQ(counter_to_double(counter(1, 0)), 4294967296.0);
    EXPECT_EQ(counter_to_double(counter(218, 1542807472ul)), 937845678000.0);
    EXPECT_EQ(counter_to_double(counter(-1, 0)), -4294967296.0); /* high half signed */
    EXPECT_EQ(counter_to_double(counter(0x1FFFFF, 4294967295ul)),
              9007199254740991.0); /* 2^53 - 1 */
}

} // namespace

/*
 * Checks what each attribute call of the library leaves in the console's current attribute word,
 * and that text written afterwards carries it. Each table row gives the word before, one operation
 * with its argument and the exact 16 bits expected after; apply turns the operation into library
 * calls, between the fixture setting the word and reading it back. The last test looks at the
 * screen cells instead of the word.
 */
#include "console.h"
#include "console_fixture.h"

namespace {

enum class op { set, normal, high, low, high_twice, foreground, background };

struct attribute_case {
    const char *name;
    WORD before;
    op operation;
    int argument;
    WORD after;
};

// The argument counts only for set, foreground and background; the rows for the other operations
// pass 0.
void apply(op operation, int argument) {
    switch (operation) {
    case op::set: con_set_attribute(static_cast<uint16_t>(argument)); break;
    case op::normal: con_normal_attribute(); break;
    case op::high: con_high_intensity(); break;
    case op::low: con_low_intensity(); break;
    case op::high_twice: con_high_intensity(), con_high_intensity(); break;
    case op::foreground: con_set_foreground(argument); break;
    case op::background: con_set_background(argument); break;
    }
}

class AttributeTest : public ConsoleTest, public ::testing::WithParamInterface<attribute_case> {};

TEST_P(AttributeTest, GivesExactlyTheBits) {
    const attribute_case &c = GetParam();
    fixture::set_attribute(c.before);
    apply(c.operation, c.argument);
    EXPECT_EQ(fixture::info().wAttributes, c.after) << c.name;
}

// Foreground 18 is 0x12, and with the kept background 0x40 it makes 0x52. Background 16 moves up
// four bits to 0x0100 and joins foreground 7 as 0x0107. Foreground 0x10001 loses its bit 16 and
// counts as 1, hence 0x0041.
INSTANTIATE_TEST_SUITE_P(
    Operations, AttributeTest,
    ::testing::Values(
        attribute_case{"all 16 bits set as given", 0x0007, op::set, 0xC0DE, 0xC0DE},
        attribute_case{"normal whatever came before", 0xFFFF, op::normal, 0, 0x0007},
        attribute_case{"high keeps the flags", 0x8017, op::high, 0, 0x801F},
        attribute_case{"high twice is high once", 0x8017, op::high_twice, 0, 0x801F},
        attribute_case{"low keeps the flags", 0x801F, op::low, 0, 0x8017},
        attribute_case{"low on a low colour", 0x0017, op::low, 0, 0x0017},
        attribute_case{"foreground keeps background, drops flags", 0x801E, op::foreground, 7,
                       0x0017},
        attribute_case{"foreground above 15 spills into background", 0x0040, op::foreground, 18,
                       0x0052},
        attribute_case{"foreground beyond 16 bits is cut", 0x0040, op::foreground, 0x10001, 0x0041},
        attribute_case{"background keeps foreground", 0x000E, op::background, 1, 0x001E},
        attribute_case{"background above 15 sets a flag", 0x0007, op::background, 16, 0x0107},
        attribute_case{"background drops flags", 0x810E, op::background, 2, 0x002E}));

TEST_F(ConsoleTest, TextWrittenAfterwardsTakesTheAttribute) {
    con_set_attribute(0x001E);
    con_write_string("ab");
    EXPECT_EQ(fixture::cell(0, 0).Attributes, 0x001E);
    EXPECT_EQ(fixture::cell(1, 0).Attributes, 0x001E);
    EXPECT_EQ(fixture::cell(2, 0).Attributes, 0x0007); /* not written: unchanged */
}

} // namespace

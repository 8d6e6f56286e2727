/* The terminal platform's byte-level pieces, with no terminal: the answer
 * scanner, the key decoder and the width table, each a table of byte
 * strings, and the terminfo reader on entries of its own. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bytes.h"

using namespace con::terminal;

namespace {

/* What the scanner makes of a byte string: its answers as "R row,column"
 * and "DA", and the bytes given back as typed, in order. */
std::string scan(const std::string &bytes, bool end = true) {
    answer_scanner scanner;
    std::string out, typed;
    auto take = [&](const scanned &got) {
        typed.append(reinterpret_cast<const char *>(got.typed), size_t(got.typed_count));
        if (got.kind == answer::cursor)
            out += "R " + std::to_string(got.row) + "," + std::to_string(got.column) + " ";
        else if (got.kind == answer::attributes)
            out += "DA ";
    };
    for (unsigned char byte : bytes)
        take(scan_answer(scanner, byte));
    if (end)
        take(scan_end(scanner));
    return out + "typed[" + typed + "]";
}

struct scan_case {
    const char *what;
    std::string bytes;
    std::string result;
};

class ScannerTest : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScannerTest, PicksOutAnswersAndGivesBackTheRest) {
    EXPECT_EQ(scan(GetParam().bytes), GetParam().result) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScannerTest,
    ::testing::Values(
        scan_case{"a report, then the attributes", "\x1b[12;40R\x1b[?1;2c", "R 12,40 DA typed[]"},
        scan_case{"empty numbers are 1", "\x1b[;R", "R 1,1 typed[]"},
        scan_case{"keys before and after", "ab\x1b[3;4Rc", "R 3,4 typed[abc]"},
        scan_case{"an arrow key is typed", "\x1b[A\x1b[1;5A", "typed[\x1b[A\x1b[1;5A]"},
        scan_case{"a control typed inside an answer", "\x1b[12\x03;40R", "R 12,40 typed[\x03]"},
        scan_case{"a letter typed inside ends it", "\x1b[12a;40R", "typed[\x1b[12a;40R]"},
        scan_case{"Escape typed before an answer", "\x1b\x1b[2;3R", "R 2,3 typed[\x1b]"},
        scan_case{"three numbers are no report", "\x1b[1;2;3R", "typed[\x1b[1;2;3R]"},
        scan_case{"a marked report is no report", "\x1b[?1;2R", "typed[\x1b[?1;2R]"},
        scan_case{"attributes with no mark are typed", "\x1b[1;2c", "typed[\x1b[1;2c]"},
        scan_case{"a number beyond any int saturates", "\x1b[99999999999999999999;7R",
                  "R 1000000,7 typed[]"},
        scan_case{"a sequence cut short is typed", "x\x1b[12", "typed[x\x1b[12]"},
        scan_case{"Escape and another key", "\x1bq", "typed[\x1bq]"}));

TEST(ScannerTest, AnswerSplitAcrossReadsIsOneAnswer) {
    answer_scanner scanner;
    std::string bytes = "\x1b[7;9R";
    int reports = 0;
    for (unsigned char byte : bytes) { /* one byte a read */
        scanned got = scan_answer(scanner, byte);
        EXPECT_EQ(got.typed_count, 0);
        reports += got.kind == answer::cursor && got.row == 7 && got.column == 9;
    }
    EXPECT_EQ(reports, 1);
}

TEST(ScannerTest, LongSequenceKeepsWhatFitsAndEndsClean) {
    std::string bytes = "\x1b[" + std::string(200, '1') + "x" + "\x1b[2;2R";
    std::string result = scan(bytes);
    EXPECT_EQ(result.substr(0, 5), "R 2,2") << result;
    EXPECT_EQ(result.size(), std::string("R 2,2 typed[]").size() + answer_hold + 1) << result;
}

/* What the decoder makes of a byte string: the characters as hexadecimal
 * code points; "|" in the input is a wait that ended with nothing. */
std::string decode(const std::string &bytes) {
    key_decoder decoder;
    std::string out;
    auto take = [&](const decoded &got) {
        for (int i = 0; i < got.count; ++i) {
            char text[16];
            snprintf(text, sizeof text, "%X ", unsigned(got.codes[i]));
            out += text;
        }
    };
    for (unsigned char byte : bytes)
        take(byte == '|' ? key_wait_ended(decoder) : decode_key(decoder, byte));
    return out;
}

struct key_case {
    const char *what;
    std::string bytes;
    std::string characters;
};

class KeyTest : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyTest, GivesWhatAConsoleReadGives) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().characters) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(key_case{"ASCII", "a1\r", "61 31 D "},
                      key_case{"two-byte UTF-8", "\xc3\xa9", "E9 "},
                      key_case{"beyond the BMP", "\xf0\x9f\x98\x80", "1F600 "},
                      key_case{"a byte that cannot lead", "\xe9z", "FFFD 7A "},
                      key_case{"the byte that broke a sequence counts",
                               "\xe9"
                               "ab",
                               "FFFD 61 62 "},
                      key_case{"a lead byte cut by ASCII",
                               "\xc3"
                               "a",
                               "FFFD 61 "},
                      key_case{"an overlong form", "\xe0\x80\x80", "FFFD FFFD FFFD "},
                      key_case{"a surrogate", "\xed\xa0\x80", "FFFD FFFD FFFD "},
                      key_case{"cursor keys are dropped", "1\x1b[D\x1b[A2", "31 32 "},
                      key_case{"keys with modifiers are dropped", "\x1b[1;5C\x1b[3~x", "78 "},
                      key_case{"SS3 function keys are dropped", "\x1bOP\x1bOHq", "71 "},
                      key_case{"Escape alone is 27", "\x1b|a", "1B 61 "},
                      key_case{"Escape twice", "\x1b\x1b|", "1B 1B "},
                      key_case{"Escape with a key is the key", "\x1bx", "78 "},
                      key_case{"a wait with nothing pending gives nothing", "|a", "61 "},
                      key_case{"a sequence broken by a control", "\x1b[1\r", "D "}));

TEST(KeyTest, OnlyALoneEscapeWaits) {
    key_decoder decoder;
    EXPECT_FALSE(key_awaits_more(decoder));
    decode_key(decoder, 0x1B);
    EXPECT_TRUE(key_awaits_more(decoder));
    decode_key(decoder, '[');
    EXPECT_FALSE(key_awaits_more(decoder));
}

/* The units of a text decoded as UTF-8, as hexadecimal, a few at a time so
 * that the decoding must resume between calls. */
std::string utf8(const std::string &text) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text.data());
    size_t at = 0;
    std::string out;
    while (at < text.size()) {
        WCHAR units[3];
        size_t count = decode_utf8(bytes, text.size(), &at, units, 3);
        for (size_t i = 0; i < count; ++i) {
            char hex[8];
            snprintf(hex, sizeof hex, "%04X ", units[i]);
            out += hex;
        }
    }
    return out;
}

struct utf8_case {
    const char *what;
    std::string bytes;
    std::string units;
};

class Utf8Test : public testing::TestWithParam<utf8_case> {};

TEST_P(Utf8Test, OneUnitACharacterAndOneQuestionMarkAFault) {
    EXPECT_EQ(utf8(GetParam().bytes), GetParam().units) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Test,
    testing::Values(utf8_case{"ASCII and controls", "a\r\n\t", "0061 000D 000A 0009 "},
                    utf8_case{"two, three bytes", "caf\xc3\xa9 \xe2\x82\xac",
                              "0063 0061 0066 00E9 0020 20AC "},
                    utf8_case{"beyond the BMP", "\xf0\x9f\x98\x80x", "003F 0078 "},
                    utf8_case{"a lone continuation byte", "\x80x", "003F 0078 "},
                    utf8_case{"a sequence cut by ASCII", "\xe2\x82x", "003F 0078 "},
                    utf8_case{"a sequence cut by another lead", "\xe2\xc3\xa9", "003F 00E9 "},
                    utf8_case{"cut at the text's end", "ab\xe2\x82", "0061 0062 003F "},
                    utf8_case{"overlong", "\xc0\xaf\xe0\x80\xaf", "003F 003F 003F 003F 003F "},
                    utf8_case{"a surrogate", "\xed\xa0\x80", "003F 003F 003F "},
                    utf8_case{"past U+10FFFF", "\xf4\x90\x80\x80", "003F 003F 003F 003F "},
                    utf8_case{"the last of the BMP and U+10FFFF", "\xef\xbf\xbf\xf4\x8f\xbf\xbf",
                              "FFFF 003F "}));

struct width_case {
    WCHAR unit;
    bool one;
};

TEST(WidthTest, DrawnInOneCellOrAsAQuestionMark) {
    const width_case cases[] = {
        {'A', true},     {0x00E9, true},  {0x2592, true},
        {0x0410, true},                                    /* Latin, block, Cyrillic */
        {0x0007, false}, {0x009B, false}, {0x00AD, false}, /* controls, soft hyphen */
        {0x0301, false}, {0x0483, false}, {0x05B0, false},
        {0x200B, false}, /* marks, zero width */
        {0x231A, false}, {0x2329, false}, {0x2614, false},
        {0xA960, false},                                   /* wide outside CJK */
        {0x4E00, false}, {0xAC00, false}, {0xFF21, false}, /* CJK, Hangul, fullwidth */
        {0x1160, false}, {0xD7B0, false},                  /* conjoining Jamo */
        {0x2028, false}, {0x3248, false}, {0x4DC0, false}, /* as terminals measure */
        {0xD800, false}, {0x0378, false}, {0xFFFF, false}, /* surrogate, unassigned */
    };
    for (const width_case &c : cases)
        EXPECT_EQ(one_cell(c.unit), c.one) << std::hex << c.unit;
}

} // namespace

namespace {

/* ---- The terminfo reader ------------------------------------------------ */

/* A compiled entry named "t1" in folders of its own, in the order that
 * terminfo looks in them: $TERMINFO, then each member of $TERMINFO_DIRS. */
class TerminfoTest : public testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        char folder[] = "/tmp/terminfo-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
    }
    void TearDown() override {
        unsetenv("TERMINFO");
        unsetenv("TERMINFO_DIRS");
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    /* An entry of booleans, the 29th bce, under folder/t/name. */
    void entry(const std::string &folder, const std::string &name, int magic,
               std::vector<unsigned char> booleans, const std::string &after = "",
               int numbers = 0) {
        std::string names = name + "|a test entry";
        std::string bytes;
        for (int count : {magic, int(names.size() + 1), int(booleans.size()), numbers, 0, 0}) {
            bytes += char(count & 0xFF);
            bytes += char(count >> 8);
        }
        bytes += names + '\0';
        bytes.append(booleans.begin(), booleans.end());
        bytes += after; /* what follows the booleans: a pad, the numbers */
        std::string dir = root + "/" + folder + "/" + name.substr(0, 1);
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::vector<unsigned char> flags(bool bce, size_t count = 38) {
        std::vector<unsigned char> all(count, 0);
        if (count > 28)
            all[28] = bce;
        return all;
    }
};

TEST_F(TerminfoTest, ReadsBceFromTheFirstFolderThatHasTheEntry) {
    entry("own", "t1", 0432, flags(true));
    entry("listed", "t1", 0432, flags(false));
    entry("listed", "t2", 01036, flags(true));
    entry("listed", "t3", 0432, flags(true, 20)); /* no bce among its booleans */
    entry("listed", "t4", 0x1234, flags(true));   /* not a terminfo entry */
    /* 28 booleans, bce the first one past them; the byte there is the
     * numbers' first. */
    entry("listed", "t6", 0432, flags(false, 28), std::string("\x01\x00", 2));
    setenv("TERMINFO", (root + "/own").c_str(), 1);
    setenv("TERMINFO_DIRS", (":" + root + "/none:" + root + "/listed").c_str(), 1);
    EXPECT_TRUE(erases_in_colour("t1")); /* $TERMINFO before the list */
    EXPECT_TRUE(erases_in_colour("t2")); /* 32-bit numbers, from the list */
    EXPECT_FALSE(erases_in_colour("t3"));
    EXPECT_FALSE(erases_in_colour("t4"));
    EXPECT_FALSE(erases_in_colour("t6"));
    EXPECT_FALSE(erases_in_colour("t5")); /* no entry anywhere */
    unsetenv("TERMINFO");
    EXPECT_FALSE(erases_in_colour("t1")); /* the list's own says not */
}

/* Entries with numbers: cols first, lines third, 16 or 32 bits each, after
 * a pad byte where the names and booleans end at an odd offset. */
TEST_F(TerminfoTest, ReadsColsAndLinesInBothNumberFormats) {
    struct sized {
        const char *name;
        int magic;
        size_t booleans;
        std::vector<long> numbers; /* -1 absent */
        size_t cut;                /* bytes of the numbers kept; all when 0 */
        int cols, lines;
    } cases[] = {
        {"s1", 0432, 38, {132, 8, 43}, 0, 132, 43},      /* no pad */
        {"s2", 0432, 37, {100, 8, 30}, 0, 100, 30},      /* a pad before the numbers */
        {"s3", 01036, 37, {200, 8, 60}, 0, 200, 60},     /* 32-bit numbers, a pad */
        {"s4", 01036, 38, {70000, 8, 99}, 0, 70000, 99}, /* beyond 16 bits */
        {"s5", 0432, 38, {-1, 8, -1}, 0, 0, 0},          /* both absent */
        {"s6", 0432, 38, {90}, 0, 90, 0},                /* no lines among them */
        {"s7", 0432, 38, {90, 8, 50}, 4, 90, 0},         /* the file ends before lines */
    };
    for (const sized &c : cases) {
        std::string numbers;
        size_t odd = (std::string(c.name).size() + 14 + c.booleans) % 2;
        if (odd)
            numbers += '\0';
        std::string values;
        for (long n : c.numbers)
            for (int byte = 0; byte < (c.magic == 01036 ? 4 : 2); ++byte)
                values += char((static_cast<unsigned long>(n) >> (8 * byte)) & 0xFF);
        numbers += c.cut != 0 ? values.substr(0, c.cut) : values;
        entry("own", c.name, c.magic, flags(false, c.booleans), numbers,
              static_cast<int>(c.numbers.size()));
    }
    setenv("TERMINFO", (root + "/own").c_str(), 1);
    for (const sized &c : cases) {
        int cols = -5, lines = -5;
        entry_size(c.name, &cols, &lines);
        EXPECT_EQ(cols, c.cols) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    int cols = -5, lines = -5;
    entry_size("none", &cols, &lines); /* no entry */
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(lines, 0);
}

TEST_F(TerminfoTest, NamesThatLeaveTheFolderNameNoEntry) {
    /* "../own/t/t1" would reach own/t/t1 through own/./.. */
    entry("own", "t1", 0432, flags(true));
    setenv("TERMINFO", (root + "/own").c_str(), 1);
    for (const char *name : {"", ".", "..", "t/x", "../own/t/t1"})
        EXPECT_FALSE(erases_in_colour(name)) << "'" << name << "'";
    EXPECT_FALSE(erases_in_colour(nullptr));
}

} // namespace

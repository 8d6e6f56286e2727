/* The console under test, set up and read back the same way on the simulated
 * console, on a real one (Windows, or Wine on a pseudo-terminal) and on the
 * terminal platform in tmux. Positions here are the platform's: 0-based,
 * from the buffer's top-left cell. */
#ifndef CONSOLE_FIXTURE_H
#define CONSOLE_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_platform.h"

namespace fixture {

/* A buffer of width x height cells, each a space in attribute 7, with the
 * window over its top-left (at most 80 x 25), the cursor at (0, 0), the
 * attribute 7 and the normal cursor. False when the console cannot be set up
 * that way. */
bool set_up(int width, int height);

/* Why this console cannot be set up with a buffer of width x height cells,
 * or show the given window; empty when it can. A terminal's buffer is its
 * screen, and the window always the whole of it. */
std::string cannot_hold(int width, int height);
std::string cannot_show(SMALL_RECT window);

void set_window(SMALL_RECT window); /* keeps the cursor where it is */
void set_cursor(int x, int y);      /* keeps the window where it is */
void set_attribute(WORD attribute);

CONSOLE_SCREEN_BUFFER_INFO info();
CONSOLE_CURSOR_INFO cursor_info();

/* The whole buffer, row by row. */
std::vector<CHAR_INFO> cells();
void set_cells(const std::vector<CHAR_INFO> &cells);

/* Open handles of the process, where the platform counts them; -1 where it
 * does not. */
int open_handles();

/* True on the simulated console, where fault switches and call counts exist. */
bool simulated();

/* True under Wine, whose console departs from the platform's documents in a
 * few places. */
bool under_wine();

/* On the terminal platform, a failure unless the terminal's screen shows
 * what the model holds: every cell's colours, its text where that is ASCII
 * or Latin-1, and each wide character whose two cells the model holds as
 * itself over those two. Nothing elsewhere. */
void expect_screen_shows_model();

/* ---- Screens as text, built on the calls above ---------------------------- */

/* Attributes drawn as one character a cell. */
using legend = std::map<char, WORD>;

/* Writes rows of text from row 0 on; attrs, where given, draws their
 * attributes through the legend. Cells not covered keep theirs. */
void paint(const std::vector<std::string> &text, const std::vector<std::string> &attrs = {},
           const legend &colours = {});

/* Rows first to first + count - 1 of the buffer as text, and their attributes
 * drawn through the legend ('?' for an attribute not in it). */
std::vector<std::string> text(int first, int count);
std::vector<std::string> attrs(int first, int count, const legend &colours);

/* One character per row: the row's character where every cell of the row
 * holds it, '?' for a mixed row. */
std::string row_labels();

/* Every row r filled with labels[r]. */
void label_rows(const std::string &labels);

CHAR_INFO cell(int x, int y);

} // namespace fixture

/* Set up the console, or show a window, or skip the test with the reason
 * where this console cannot. */
#define SET_UP_CONSOLE(width, height)                                                              \
    do {                                                                                           \
        std::string why_not = fixture::cannot_hold(width, height);                                 \
        if (!why_not.empty())                                                                      \
            GTEST_SKIP() << why_not;                                                               \
        ASSERT_TRUE(fixture::set_up(width, height));                                               \
    } while (0)
#define SET_WINDOW(...)                                                                            \
    do {                                                                                           \
        std::string why_not = fixture::cannot_show(__VA_ARGS__);                                   \
        if (!why_not.empty())                                                                      \
            GTEST_SKIP() << why_not;                                                               \
        fixture::set_window(__VA_ARGS__);                                                          \
    } while (0)

/* Base of every test on the console: a fresh console before each test, and
 * no handle left open after it. */
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { SET_UP_CONSOLE(80, 25); }
    void TearDown() override;
};

#endif

/* The fixture on the simulated console: its state is set and read directly,
 * so setting up makes no platform call and counts start at zero. */
#include "console_fixture.h"
#include "sim.h"

namespace fixture {

// Has no failing path: there is no console to open or resize here, so the result is true for any
// size.
bool set_up(int width, int height) {
    sim::reset(width, height);
    return true;
}

void set_window(SMALL_RECT window) { sim::set_window(window); }
void set_cursor(int x, int y) { sim::set_cursor(x, y); }
void set_attribute(WORD attribute) { sim::set_attribute(attribute); }

CONSOLE_SCREEN_BUFFER_INFO info() {
    // The braces zero what is not filled in below, such as dwMaximumWindowSize.
    CONSOLE_SCREEN_BUFFER_INFO now{};
    now.dwSize = COORD{SHORT(sim::width()), SHORT(sim::height())};
    now.dwCursorPosition = sim::cursor();
    now.wAttributes = sim::attribute();
    now.srWindow = sim::window();
    return now;
}

CONSOLE_CURSOR_INFO cursor_info() { return sim::cursor_info(); }

std::vector<CHAR_INFO> cells() {
    std::vector<CHAR_INFO> all;
    // Rows are the outer loop, so cell (x, y) lands at y * width + x: at width 80, (3, 2) is
    // element 163.
    for (int y = 0; y < sim::height(); ++y)
        for (int x = 0; x < sim::width(); ++x)
            all.push_back(sim::cell(x, y));
    return all;
}

// Expects the order cells() gives and at least width times height elements for the current size;
// extra ones are ignored.
void set_cells(const std::vector<CHAR_INFO> &all) {
    for (int y = 0; y < sim::height(); ++y)
        for (int x = 0; x < sim::width(); ++x) {
            const CHAR_INFO &c = all[size_t(y) * sim::width() + x];
            sim::set_cell(x, y, c.Char.UnicodeChar, c.Attributes);
        }
}

// The fixture opens no handle of its own, so nothing is subtracted.
int open_handles() { return sim::open_handles(); }
bool simulated() { return true; }
bool under_wine() { return false; }
// An empty reason means no objection, whatever the size.
std::string cannot_hold(int, int) { return ""; }
std::string cannot_show(SMALL_RECT) { return ""; }
void expect_screen_shows_model() {}

} // namespace fixture

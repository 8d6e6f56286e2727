/* The fixture on a real console, through the platform's own calls on a
 * handle of the fixture's. Setting up a size first shrinks the window, since
 * a buffer may never be smaller than its window. */
#include <algorithm>

#include "console_fixture.h"
#include "fixture_platform.h"

namespace fixture {
namespace {

const WORD normal_attribute = 7;

} // namespace

bool set_up(int width, int height) {
    HANDLE out = platform_console();
    if (out == INVALID_HANDLE_VALUE)
        return false;
    SMALL_RECT corner = {0, 0, 0, 0};
    SetConsoleWindowInfo(out, TRUE, &corner);
    if (!SetConsoleScreenBufferSize(out, COORD{SHORT(width), SHORT(height)}))
        return false;
    SMALL_RECT window = {0, 0, SHORT(std::min(width, 80) - 1), SHORT(std::min(height, 25) - 1)};
    if (!SetConsoleWindowInfo(out, TRUE, &window))
        return false;
    SetConsoleTextAttribute(out, normal_attribute);
    set_cells(std::vector<CHAR_INFO>(size_t(width) * height, CHAR_INFO{{L' '}, normal_attribute}));
    set_cursor(0, 0);
    CONSOLE_CURSOR_INFO normal = {25, TRUE};
    SetConsoleCursorInfo(out, &normal);
    return true;
}

void set_window(SMALL_RECT window) { SetConsoleWindowInfo(platform_console(), TRUE, &window); }

void set_cursor(int x, int y) {
    /* Moving the cursor scrolls the window to it; put the window back. */
    SMALL_RECT window = info().srWindow;
    SetConsoleCursorPosition(platform_console(), COORD{SHORT(x), SHORT(y)});
    set_window(window);
}

int open_handles() { return -1; }
bool simulated() { return false; }
/* Wine's own export, which Windows does not have. */
bool under_wine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
std::string cannot_hold(int, int) { return ""; }
std::string cannot_show(SMALL_RECT) { return ""; }
void expect_screen_shows_model() {}

} // namespace fixture

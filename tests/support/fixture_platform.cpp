/* The parts of the fixture that are the same on every console reached
 * through the platform's own calls, on a handle of the fixture's: Windows's
 * console and the terminal. */
#include "fixture_platform.h"
#include "console_fixture.h"

namespace fixture {

HANDLE platform_console() {
    static HANDLE handle =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return handle;
}

void set_attribute(WORD attribute) { SetConsoleTextAttribute(platform_console(), attribute); }

CONSOLE_SCREEN_BUFFER_INFO info() {
    CONSOLE_SCREEN_BUFFER_INFO now{};
    GetConsoleScreenBufferInfo(platform_console(), &now);
    return now;
}

CONSOLE_CURSOR_INFO cursor_info() {
    CONSOLE_CURSOR_INFO now{};
    GetConsoleCursorInfo(platform_console(), &now);
    return now;
}

/* Row by row: Windows's console limits how much one call may move. */
std::vector<CHAR_INFO> cells() {
    COORD size = info().dwSize;
    std::vector<CHAR_INFO> all(size_t(size.X) * size.Y);
    for (SHORT y = 0; y < size.Y; ++y) {
        SMALL_RECT row = {0, y, SHORT(size.X - 1), y};
        ReadConsoleOutputW(platform_console(), &all[size_t(y) * size.X], COORD{size.X, 1},
                           COORD{0, 0}, &row);
    }
    return all;
}

void set_cells(const std::vector<CHAR_INFO> &all) {
    COORD size = info().dwSize;
    for (SHORT y = 0; y < size.Y; ++y) {
        SMALL_RECT row = {0, y, SHORT(size.X - 1), y};
        WriteConsoleOutputW(platform_console(), &all[size_t(y) * size.X], COORD{size.X, 1},
                            COORD{0, 0}, &row);
    }
}

} // namespace fixture

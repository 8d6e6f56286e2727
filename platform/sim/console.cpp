/* The simulated console: the platform's console and timing functions over an
 * in-memory screen buffer, keyboard and clock, for hosts that are not
 * Windows. It keeps to what the platform documents and the library relies
 * on, and checks every handle it is given. */
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "console_platform.h"
#include "sim.h"

namespace sim {
namespace {

enum class device { output, input };

const WORD normal_attribute = 7;
const WCHAR space = ' ';
const DWORD default_input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
const DWORD default_output_mode = 3;          /* processed output, wrap at line end */
const long long default_frequency = 10000000; /* 10 MHz, as Windows reports */

struct console_state {
    int width = 0, height = 0;
    std::vector<CHAR_INFO> cells;
    COORD cursor{};
    WORD attribute = normal_attribute;
    SMALL_RECT window{};
    CONSOLE_CURSOR_INFO cursor_info{};

    DWORD input_mode = default_input_mode;
    std::deque<WCHAR> waiting, arriving;
    std::vector<DWORD> modes;
    std::set<int> empty_reads;
    int key_reads = 0;

    long long frequency = default_frequency, counter = 0;
    DWORD ticks = 0;

    bool refused[static_cast<int>(call::count_)] = {};
    std::set<std::string> refused_devices;
    std::vector<call> log; /* every call, in order */
    std::map<uintptr_t, device> handles;
    uintptr_t next_handle = 0x100;
    open_arguments last{};

    int stdout_pipe = -1; /* read end while standard output is the console */
};

console_state state;

bool inside(int x, int y) { return x >= 0 && y >= 0 && x < state.width && y < state.height; }
CHAR_INFO &at(int x, int y) { return state.cells[static_cast<size_t>(y) * state.width + x]; }

/* A line feed at the buffer's last row scrolls the whole buffer up, as the
 * console does; the new row is blank in the current attribute. */
void line_feed() {
    if (state.cursor.Y + 1 < state.height) {
        ++state.cursor.Y;
        return;
    }
    std::rotate(state.cells.begin(), state.cells.begin() + state.width, state.cells.end());
    for (int x = 0; x < state.width; ++x)
        at(x, state.height - 1) = CHAR_INFO{{space}, state.attribute};
}

/* One unit of text at the cursor, with the processed output the console
 * starts with: carriage return, line feed and backspace move the cursor, and
 * the cursor wraps at the buffer's right edge. */
void put(WCHAR unit) {
    switch (unit) {
    case '\r': state.cursor.X = 0; return;
    case '\n':
        state.cursor.X = 0;
        line_feed();
        return;
    case '\b':
        if (state.cursor.X > 0)
            --state.cursor.X;
        return;
    }
    at(state.cursor.X, state.cursor.Y) = CHAR_INFO{{unit}, state.attribute};
    if (++state.cursor.X == state.width) {
        state.cursor.X = 0;
        line_feed();
    }
}

/* Bytes that reached standard output since the last call land on the screen
 * before the console does anything else. */
void drain_stdout() {
    if (state.stdout_pipe < 0)
        return;
    unsigned char bytes[512];
    ssize_t n;
    while ((n = read(state.stdout_pipe, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            put(bytes[i]);
}

/* Entry of every platform function: false when the call is to fail. */
bool enter(call f) {
    drain_stdout();
    state.log.push_back(f);
    return !state.refused[static_cast<int>(f)];
}

bool is(HANDLE handle, device kind) {
    auto found = state.handles.find(reinterpret_cast<uintptr_t>(handle));
    return found != state.handles.end() && found->second == kind;
}

bool output(call f, HANDLE handle) { return enter(f) && is(handle, device::output); }
bool input(call f, HANDLE handle) { return enter(f) && is(handle, device::input); }

/* The 8-bit character of the console's code page for a cell's unit; units
 * beyond it read as '?'. */
CHAR to_narrow(WCHAR unit) { return static_cast<CHAR>(unit < 256 ? unit : '?'); }
WCHAR from_narrow(CHAR c) { return static_cast<unsigned char>(c); }

/* Cells moving between the screen and a cell array: only the cells of the
 * region inside the buffer whose counterpart lies inside the array. The
 * region is given back as the part used, empty when nothing was. */
template <typename Move> BOOL transfer(COORD size, COORD origin, SMALL_RECT *region, Move move) {
    if (size.X < 0 || size.Y < 0 || origin.X < 0 || origin.Y < 0)
        return FALSE;
    int left = std::max<int>(region->Left, 0);
    int top = std::max<int>(region->Top, 0);
    int right =
        std::min({int(region->Right), state.width - 1, region->Left + size.X - origin.X - 1});
    int bottom =
        std::min({int(region->Bottom), state.height - 1, region->Top + size.Y - origin.Y - 1});
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            move(at(x, y), (origin.Y + y - region->Top) * size.X + origin.X + x - region->Left);
    *region = SMALL_RECT{SHORT(left), SHORT(top), SHORT(right), SHORT(bottom)};
    return TRUE;
}

} // namespace

/* ---- Controls ---------------------------------------------------------- */

void reset(int width, int height) {
    int pipe_fd = state.stdout_pipe;
    state = console_state{};
    state.stdout_pipe = pipe_fd;
    state.width = width;
    state.height = height;
    state.cells.assign(static_cast<size_t>(width) * height, CHAR_INFO{{space}, normal_attribute});
    state.window =
        SMALL_RECT{0, 0, SHORT(std::min(width, 80) - 1), SHORT(std::min(height, 25) - 1)};
    state.cursor_info = CONSOLE_CURSOR_INFO{25, TRUE};
}

int width() { return state.width; }
int height() { return state.height; }
void set_window(SMALL_RECT window) { state.window = window; }
SMALL_RECT window() { return state.window; }
void set_cursor(int x, int y) { state.cursor = COORD{SHORT(x), SHORT(y)}; }
COORD cursor() { return state.cursor; }
void set_attribute(WORD attribute) { state.attribute = attribute; }
WORD attribute() { return state.attribute; }
CONSOLE_CURSOR_INFO cursor_info() { return state.cursor_info; }
void set_cursor_info(CONSOLE_CURSOR_INFO info) { state.cursor_info = info; }
CHAR_INFO cell(int x, int y) { return at(x, y); }
void set_cell(int x, int y, WCHAR character, WORD attribute) {
    at(x, y) = CHAR_INFO{{character}, attribute};
}

void type_ahead(const std::u16string &keys) {
    state.waiting.insert(state.waiting.end(), keys.begin(), keys.end());
}
void type_during_read(const std::u16string &keys) {
    state.arriving.insert(state.arriving.end(), keys.begin(), keys.end());
}
std::u16string untaken_keys() {
    std::u16string keys(state.waiting.begin(), state.waiting.end());
    keys.append(state.arriving.begin(), state.arriving.end());
    return keys;
}
DWORD input_mode() { return state.input_mode; }
void set_input_mode(DWORD mode) { state.input_mode = mode; }
const std::vector<DWORD> &modes_set() { return state.modes; }
void store_nothing_on_read(int n) { state.empty_reads.insert(n); }

void set_frequency(long long ticks_per_second) { state.frequency = ticks_per_second; }
void set_counter(long long value) { state.counter = value; }
void set_ticks(DWORD milliseconds) { state.ticks = milliseconds; }

void refuse(call f, bool on) { state.refused[static_cast<int>(f)] = on; }
void refuse_open(const char *device, bool on) {
    if (on)
        state.refused_devices.insert(device);
    else
        state.refused_devices.erase(device);
}
int calls(call f) { return static_cast<int>(std::count(state.log.begin(), state.log.end(), f)); }
int console_calls() {
    return static_cast<int>(std::count_if(state.log.begin(), state.log.end(), [](call f) {
        return f < call::QueryPerformanceFrequency;
    }));
}
const std::vector<call> &call_log() { return state.log; }
int open_handles() { return static_cast<int>(state.handles.size()); }
const open_arguments &last_open() { return state.last; }

stdout_on_console::stdout_on_console() {
    std::fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0)
        return;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    state.stdout_pipe = ends[0];
}

stdout_on_console::~stdout_on_console() {
    std::fflush(stdout);
    drain_stdout();
    if (state.stdout_pipe < 0)
        return;
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    close(state.stdout_pipe);
    state.stdout_pipe = -1;
}

} // namespace sim

using sim::call;
using sim::state;

/* ---- Devices and handles -------------------------------------------------- */

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     SECURITY_ATTRIBUTES *security, DWORD creation, DWORD flags,
                                     HANDLE template_file) {
    state.last = sim::open_arguments{name ? name : "",
                                     access,
                                     share,
                                     creation,
                                     flags,
                                     security != nullptr,
                                     security ? *security : SECURITY_ATTRIBUTES{},
                                     template_file};
    if (!sim::enter(call::CreateFileA) || name == nullptr || state.width == 0)
        return INVALID_HANDLE_VALUE;
    sim::device kind;
    if (strcasecmp(name, "CONOUT$") == 0)
        kind = sim::device::output;
    else if (strcasecmp(name, "CONIN$") == 0)
        kind = sim::device::input;
    else
        return INVALID_HANDLE_VALUE;
    for (const std::string &refused : state.refused_devices)
        if (strcasecmp(refused.c_str(), name) == 0)
            return INVALID_HANDLE_VALUE;
    uintptr_t handle = state.next_handle;
    state.next_handle += 4;
    state.handles[handle] = kind;
    return reinterpret_cast<HANDLE>(handle);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
    if (!sim::enter(call::CloseHandle))
        return FALSE;
    return state.handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

/* ---- Screen buffer state -------------------------------------------------- */

extern "C" BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console,
                                                  CONSOLE_SCREEN_BUFFER_INFO *info) {
    if (!sim::output(call::GetConsoleScreenBufferInfo, console))
        return FALSE;
    info->dwSize = COORD{SHORT(state.width), SHORT(state.height)};
    info->dwCursorPosition = state.cursor;
    info->wAttributes = state.attribute;
    info->srWindow = state.window;
    info->dwMaximumWindowSize =
        COORD{SHORT(std::min(state.width, 80)), SHORT(std::min(state.height, 25))};
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
    if (!sim::output(call::SetConsoleCursorPosition, console) ||
        !sim::inside(position.X, position.Y))
        return FALSE;
    state.cursor = position;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
    if (!sim::output(call::SetConsoleTextAttribute, console))
        return FALSE;
    state.attribute = attribute;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO *info) {
    if (!sim::output(call::SetConsoleCursorInfo, console) || info->dwSize < 1 || info->dwSize > 100)
        return FALSE;
    state.cursor_info = *info;
    return TRUE;
}

/* ---- Fills and scrolling ---------------------------------------------------- */

namespace {
/* A run of cells from start along its row and on over row ends, stopping at
 * the buffer's end. */
template <typename Set> BOOL fill_run(COORD start, DWORD length, LPDWORD written, Set set) {
    if (!sim::inside(start.X, start.Y))
        return FALSE;
    size_t first = static_cast<size_t>(start.Y) * state.width + start.X;
    size_t count = std::min<size_t>(length, state.cells.size() - first);
    for (size_t i = first; i < first + count; ++i)
        set(state.cells[i]);
    *written = static_cast<DWORD>(count);
    return TRUE;
}
} // namespace

extern "C" BOOL WINAPI FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length,
                                                   COORD start, LPDWORD written) {
    if (!sim::output(call::FillConsoleOutputCharacterA, console))
        return FALSE;
    WCHAR unit = sim::from_narrow(character);
    return fill_run(start, length, written, [unit](CHAR_INFO &c) { c.Char.UnicodeChar = unit; });
}

extern "C" BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length,
                                                  COORD start, LPDWORD written) {
    if (!sim::output(call::FillConsoleOutputAttribute, console))
        return FALSE;
    return fill_run(start, length, written,
                    [attribute](CHAR_INFO &c) { c.Attributes = attribute; });
}

extern "C" BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT *scroll,
                                                  const SMALL_RECT *clip, COORD destination,
                                                  const CHAR_INFO *fill) {
    if (!sim::output(call::ScrollConsoleScreenBufferA, console))
        return FALSE;
    SMALL_RECT limit =
        clip ? *clip : SMALL_RECT{0, 0, SHORT(state.width - 1), SHORT(state.height - 1)};
    auto allowed = [&](int x, int y) {
        return sim::inside(x, y) && x >= limit.Left && x <= limit.Right && y >= limit.Top &&
               y <= limit.Bottom;
    };
    int left = std::max<int>(scroll->Left, 0), top = std::max<int>(scroll->Top, 0);
    int right = std::min<int>(scroll->Right, state.width - 1);
    int bottom = std::min<int>(scroll->Bottom, state.height - 1);
    if (left > right || top > bottom)
        return FALSE; /* an empty rectangle: nothing changes */
    int dx = destination.X - scroll->Left, dy = destination.Y - scroll->Top;
    const std::vector<CHAR_INFO> before = state.cells;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (allowed(x + dx, y + dy))
                sim::at(x + dx, y + dy) = before[static_cast<size_t>(y) * state.width + x];
    CHAR_INFO blank = *fill;
    blank.Char.UnicodeChar = sim::from_narrow(fill->Char.AsciiChar);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            bool covered = x - dx >= left && x - dx <= right && y - dy >= top && y - dy <= bottom;
            if (!covered && allowed(x, y))
                sim::at(x, y) = blank;
        }
    return TRUE;
}

/* ---- Block transfer --------------------------------------------------------- */

extern "C" BOOL WINAPI ReadConsoleOutputA(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    if (!sim::output(call::ReadConsoleOutputA, console))
        return FALSE;
    return sim::transfer(size, origin, region, [cells](const CHAR_INFO &screen, int i) {
        cells[i].Char.AsciiChar = sim::to_narrow(screen.Char.UnicodeChar);
        cells[i].Attributes = screen.Attributes;
    });
}

extern "C" BOOL WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    if (!sim::output(call::ReadConsoleOutputW, console))
        return FALSE;
    return sim::transfer(size, origin, region,
                         [cells](const CHAR_INFO &screen, int i) { cells[i] = screen; });
}

extern "C" BOOL WINAPI WriteConsoleOutputA(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    if (!sim::output(call::WriteConsoleOutputA, console))
        return FALSE;
    return sim::transfer(size, origin, region, [cells](CHAR_INFO &screen, int i) {
        screen.Char.UnicodeChar = sim::from_narrow(cells[i].Char.AsciiChar);
        screen.Attributes = cells[i].Attributes;
    });
}

extern "C" BOOL WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    if (!sim::output(call::WriteConsoleOutputW, console))
        return FALSE;
    return sim::transfer(size, origin, region,
                         [cells](CHAR_INFO &screen, int i) { screen = cells[i]; });
}

/* ---- Strings and input ------------------------------------------------------ */

extern "C" int WINAPI lstrlenA(LPCSTR text) {
    sim::enter(call::lstrlenA);
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

extern "C" int WINAPI lstrlenW(LPCWSTR text) {
    sim::enter(call::lstrlenW);
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

extern "C" BOOL WINAPI WriteConsoleA(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    if (!sim::output(call::WriteConsoleA, console))
        return FALSE;
    const unsigned char *bytes = static_cast<const unsigned char *>(text);
    for (DWORD i = 0; i < length; ++i)
        sim::put(bytes[i]);
    if (written)
        *written = length;
    return TRUE;
}

extern "C" BOOL WINAPI WriteConsoleW(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    if (!sim::output(call::WriteConsoleW, console))
        return FALSE;
    const WCHAR *units = static_cast<const WCHAR *>(text);
    for (DWORD i = 0; i < length; ++i)
        sim::put(units[i]);
    if (written)
        *written = length;
    return TRUE;
}

extern "C" BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
    if (!sim::enter(call::GetConsoleMode))
        return FALSE;
    if (sim::is(console, sim::device::input))
        *mode = state.input_mode;
    else if (sim::is(console, sim::device::output))
        *mode = sim::default_output_mode;
    else
        return FALSE;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
    if (!sim::input(call::SetConsoleMode, console))
        return FALSE;
    state.input_mode = mode;
    state.modes.push_back(mode);
    return TRUE;
}

extern "C" BOOL WINAPI FlushConsoleInputBuffer(HANDLE console) {
    if (!sim::input(call::FlushConsoleInputBuffer, console))
        return FALSE;
    state.waiting.clear();
    return TRUE;
}

namespace {
/* One key per call: the next waiting key, or the next one to arrive. With no
 * key left to come the read fails rather than wait for ever. */
template <typename Char, typename Convert>
BOOL read_key(call f, HANDLE console, LPVOID buffer, DWORD length, LPDWORD read, Convert convert) {
    if (!sim::input(f, console) || length < 1)
        return FALSE;
    if (state.empty_reads.count(state.key_reads++)) {
        *read = 0;
        return TRUE;
    }
    if (state.waiting.empty() && !state.arriving.empty()) {
        state.waiting.push_back(state.arriving.front());
        state.arriving.pop_front();
    }
    if (state.waiting.empty())
        return FALSE;
    *static_cast<Char *>(buffer) = convert(state.waiting.front());
    state.waiting.pop_front();
    *read = 1;
    return TRUE;
}
} // namespace

extern "C" BOOL WINAPI ReadConsoleA(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    return read_key<CHAR>(call::ReadConsoleA, console, buffer, length, read, sim::to_narrow);
}

extern "C" BOOL WINAPI ReadConsoleW(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    return read_key<WCHAR>(call::ReadConsoleW, console, buffer, length, read,
                           [](WCHAR unit) { return unit; });
}

/* ---- Timing ----------------------------------------------------------------- */

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    if (!sim::enter(call::QueryPerformanceFrequency) || state.frequency == 0)
        return FALSE;
    frequency->QuadPart = state.frequency;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count) {
    if (!sim::enter(call::QueryPerformanceCounter))
        return FALSE;
    count->QuadPart = state.counter;
    return TRUE;
}

extern "C" DWORD WINAPI GetTickCount(void) {
    sim::enter(call::GetTickCount);
    return state.ticks;
}

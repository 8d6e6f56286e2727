/* The simulated console: the platform's console and timing functions over the
 * in-memory screen buffer of screen.h, a keyboard and a clock that the tests
 * control. It keeps to what the platform documents and the library relies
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
#include "screen.h"
#include "sim.h"

namespace sim {
namespace {

// The kind recorded with each open handle. A screen function accepts only an output handle and a
// key read only an input one, while GetConsoleMode takes either and picks its answer by the kind.
enum class device { output, input };

const DWORD default_input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
const DWORD default_output_mode = 3;          /* processed output, wrap at line end */
const long long default_frequency = 10000000; /* 10 MHz, as Windows reports */
const int default_window_width = 80, default_window_height = 25;

// Everything that release() puts back to the start by assigning a fresh object, so a member's
// default here is also its value after a reset. The control handlers are kept outside it and
// outlive a reset.
struct console_state {
    screen::buffer screen;

    DWORD input_mode = default_input_mode;
    // Keys in the order typed. A read takes from waiting, and takes from arriving only when
    // waiting is empty; a flush empties waiting alone, so arriving keys outlast it.
    std::deque<WCHAR> waiting, arriving;
    std::vector<DWORD> modes;
    // Numbers of the key reads that succeed with zero characters. Reads are numbered from 0 by
    // key_reads.
    std::set<int> empty_reads;
    // -1 matches no read, since the numbers start at 0.
    int hooked_read = -1;
    void (*read_hook)() = nullptr;
    std::map<int, DWORD> events; /* by the key read they come before */
    std::vector<sim::event_outcome> outcomes;
    // Counts the reads that got past the handle and length checks, so a refused read does not
    // shift the numbers that the hooks, events and empty reads are set for.
    int key_reads = 0;

    long long frequency = default_frequency, counter = 0;
    DWORD ticks = 0;

    // Indexed by the call's enumerator, which is why count_ has to stay the last one.
    bool refused[static_cast<int>(call::count_)] = {};
    std::set<std::string> refused_devices;
    std::vector<call> log; /* every call, in order */
    std::map<uintptr_t, device> handles;
    // Goes up by 4 for each open (0x100, 0x104, 0x108), so a closed handle's value is not given
    // out again before the next reset and its later use is caught.
    uintptr_t next_handle = 0x100;
    open_arguments last{};

    int stdout_pipe = -1; /* read end while standard output is the console */
};

console_state state;

/* The control handlers added, in order. Constant-initialized: the library
 * adds its own while it is loaded, before any code of the tests runs. */
const int most_handlers = 16;
PHANDLER_ROUTINE control_handlers[most_handlers];
int control_handler_count;

/* Bytes that reached standard output since the last call land on the screen
 * before the console does anything else. */
void drain_stdout() {
    if (state.stdout_pipe < 0)
        return;
    unsigned char bytes[512];
    ssize_t n;
    // The read end is non-blocking, so an empty pipe makes read return -1 and ends the loop. The
    // write end is still open as standard output, so a blocking read would wait here instead.
    while ((n = read(state.stdout_pipe, bytes, sizeof bytes)) > 0)
        screen::write(state.screen, bytes, static_cast<size_t>(n));
}

/* Entry of every platform function: false when the call is to fail. */
bool enter(call f) {
    // Draining first keeps the order of effects: text printed before a console call is on the
    // screen, with the cursor moved, when that call reads or changes it.
    drain_stdout();
    // Logged before the refusal is looked up, so the log also holds the calls that fail.
    state.log.push_back(f);
    return !state.refused[static_cast<int>(f)];
}

// False for a handle that was never opened, one already closed and one of the other kind alike.
bool is(HANDLE handle, device kind) {
    auto found = state.handles.find(reinterpret_cast<uintptr_t>(handle));
    return found != state.handles.end() && found->second == kind;
}

// The call is entered before its handle is checked, so a call on a bad handle is still logged and
// still drains standard output.
bool output(call f, HANDLE handle) { return enter(f) && is(handle, device::output); }
bool input(call f, HANDLE handle) { return enter(f) && is(handle, device::input); }

} // namespace

/* ---- Controls ---------------------------------------------------------- */

void reset(int width, int height) {
    // The old cells are given back before make() sets up new ones. If make() fails the buffer is
    // left empty, with width 0, and CreateFileA then opens nothing.
    release();
    screen::make(state.screen, width, height, default_window_width, default_window_height);
}

// Frees the cells before the state is overwritten, as the assignment would otherwise drop the only
// pointer to them. The pipe's descriptor is carried over because a stdout_on_console may still be
// alive, and its destructor needs it to put standard output back.
void release() {
    int pipe_fd = state.stdout_pipe;
    screen::release(state.screen);
    state = console_state{};
    state.stdout_pipe = pipe_fd;
}

// The controls from here on work on the model directly: they need no handle, leave no entry in the
// log and do not drain standard output first.
int width() { return state.screen.width; }
int height() { return state.screen.height; }
void set_window(SMALL_RECT window) { state.screen.window = window; }
SMALL_RECT window() { return state.screen.window; }
// Stores the position as given. Unlike SetConsoleCursorPosition, it does not move the window to
// show the cursor.
void set_cursor(int x, int y) { state.screen.cursor = COORD{SHORT(x), SHORT(y)}; }
COORD cursor() { return state.screen.cursor; }
void set_attribute(WORD attribute) { state.screen.attribute = attribute; }
WORD attribute() { return state.screen.attribute; }
CONSOLE_CURSOR_INFO cursor_info() { return state.screen.cursor_info; }
void set_cursor_info(CONSOLE_CURSOR_INFO info) { state.screen.cursor_info = info; }
CHAR_INFO cell(int x, int y) { return screen::at(state.screen, x, y); }
const CHAR_INFO *cells() { return state.screen.cells; }
// Replaces this one cell and leaves its neighbours alone, so a test can set up half of a wide
// character without its partner.
void set_cell(int x, int y, WCHAR character, WORD attribute) {
    screen::at(state.screen, x, y) = CHAR_INFO{{character}, attribute};
}

void type_ahead(const std::u16string &keys) {
    state.waiting.insert(state.waiting.end(), keys.begin(), keys.end());
}
void type_during_read(const std::u16string &keys) {
    state.arriving.insert(state.arriving.end(), keys.begin(), keys.end());
}
// Waiting keys come first, then arriving ones, which is the order in which reads would take them.
std::u16string untaken_keys() {
    std::u16string keys(state.waiting.begin(), state.waiting.end());
    keys.append(state.arriving.begin(), state.arriving.end());
    return keys;
}
DWORD input_mode() { return state.input_mode; }
void set_input_mode(DWORD mode) { state.input_mode = mode; }
const std::vector<DWORD> &modes_set() { return state.modes; }
// n counts key reads from 0, so 0 names the first read after a reset. before_read and
// control_event_during_read number them the same way.
void store_nothing_on_read(int n) { state.empty_reads.insert(n); }
void before_read(int n, void (*hook)()) {
    state.hooked_read = n;
    state.read_hook = hook;
}
// One event for each read: a second one given for the same n replaces the first.
void control_event_during_read(int n, DWORD event) { state.events[n] = event; }
const std::vector<event_outcome> &events_delivered() { return state.outcomes; }

void set_frequency(long long ticks_per_second) { state.frequency = ticks_per_second; }
void set_counter(long long value) { state.counter = value; }
void set_ticks(DWORD milliseconds) { state.ticks = milliseconds; }

void refuse(call f, bool on) { state.refused[static_cast<int>(f)] = on; }
// The set compares names exactly, while CreateFileA ignores case. A refusal of "conin$" therefore
// applies to "CONIN$", but is lifted only by the spelling it was made with.
void refuse_open(const char *device, bool on) {
    if (on)
        state.refused_devices.insert(device);
    else
        state.refused_devices.erase(device);
}
int calls(call f) { return static_cast<int>(std::count(state.log.begin(), state.log.end(), f)); }
// Relies on the order of the enumerators: those from QueryPerformanceFrequency on are not counted,
// so where a new one is placed decides whether it counts as a console call.
int console_calls() {
    return static_cast<int>(std::count_if(state.log.begin(), state.log.end(), [](call f) {
        return f < call::QueryPerformanceFrequency;
    }));
}
const std::vector<call> &call_log() { return state.log; }
int open_handles() { return static_cast<int>(state.handles.size()); }
const open_arguments &last_open() { return state.last; }

stdout_on_console::stdout_on_console() {
    // Text still in stdio's buffer was printed before the switch, so it is sent to the old
    // standard output and not to the console.
    std::fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0)
        return;
    // drain_stdout reads until nothing is left, which must end with an error rather than a wait.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    // Standard output now holds the write end, so this second descriptor for it is not needed.
    close(ends[1]);
    state.stdout_pipe = ends[0];
}

stdout_on_console::~stdout_on_console() {
    // The flush pushes the last text into the pipe and the drain puts it on the screen. Both must
    // come before standard output is switched back, or that text would go to the old output.
    std::fflush(stdout);
    drain_stdout();
    // Without a pipe nothing was redirected, so there is nothing to put back.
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
    // Recorded before any check, so last_open() also shows the arguments of an open that fails. A
    // null name is recorded as an empty string, and the security attributes are copied because the
    // caller's may be gone by the time a test looks.
    state.last = sim::open_arguments{name ? name : "",
                                     access,
                                     share,
                                     creation,
                                     flags,
                                     security != nullptr,
                                     security ? *security : SECURITY_ATTRIBUTES{},
                                     template_file};
    // Width 0 means that no screen has been made: there is no console to open.
    if (!sim::enter(call::CreateFileA) || name == nullptr || state.screen.width == 0)
        return INVALID_HANDLE_VALUE;
    sim::device kind;
    if (strcasecmp(name, "CONOUT$") == 0)
        kind = sim::device::output;
    else if (strcasecmp(name, "CONIN$") == 0)
        kind = sim::device::input;
    else
        return INVALID_HANDLE_VALUE;
    // Looked up only for the two known device names. Refusing one device leaves the other open,
    // whereas refusing call::CreateFileA fails both.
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
    // erase returns how many entries it removed, so closing a handle twice, or one that was never
    // opened, gives FALSE.
    return state.handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

/* ---- Screen buffer state -------------------------------------------------- */

extern "C" BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console,
                                                  CONSOLE_SCREEN_BUFFER_INFO *info) {
    if (!sim::output(call::GetConsoleScreenBufferInfo, console))
        return FALSE;
    const screen::buffer &b = state.screen;
    info->dwSize = COORD{SHORT(b.width), SHORT(b.height)};
    info->dwCursorPosition = b.cursor;
    info->wAttributes = b.attribute;
    info->srWindow = b.window;
    // The largest window is the default one cut to the buffer: a buffer of 40 x 50 cells gives 40
    // x 25.
    info->dwMaximumWindowSize = COORD{SHORT(std::min(b.width, sim::default_window_width)),
                                      SHORT(std::min(b.height, sim::default_window_height))};
    return TRUE;
}

/* The simulated console knows its cursor: the whole query. */
extern "C" BOOL WINAPI con_peek_screen_info(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info) {
    // Goes through the full function, so it is logged, counted and refused as
    // GetConsoleScreenBufferInfo.
    return GetConsoleScreenBufferInfo(console, info);
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
    // The && keeps the model untouched when the call is refused or the handle is wrong; the calls
    // below written this way rely on the same.
    return sim::output(call::SetConsoleCursorPosition, console) &&
           screen::set_cursor(state.screen, position);
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
    if (!sim::output(call::SetConsoleTextAttribute, console))
        return FALSE;
    // Applies to text written later; cells already on the screen keep their attributes.
    state.screen.attribute = attribute;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO *info) {
    return sim::output(call::SetConsoleCursorInfo, console) &&
           screen::set_cursor_info(state.screen, info);
}

extern "C" BOOL WINAPI GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO *info) {
    if (!sim::output(call::GetConsoleCursorInfo, console))
        return FALSE;
    *info = state.screen.cursor_info;
    return TRUE;
}

/* ---- Fills and scrolling ---------------------------------------------------- */

extern "C" BOOL WINAPI FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length,
                                                   COORD start, LPDWORD written) {
    return sim::output(call::FillConsoleOutputCharacterA, console) &&
           screen::fill_characters(state.screen, screen::from_narrow(character), length, start,
                                   written);
}

extern "C" BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length,
                                                  COORD start, LPDWORD written) {
    return sim::output(call::FillConsoleOutputAttribute, console) &&
           screen::fill_attributes(state.screen, attribute, length, start, written);
}

extern "C" BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT *scroll,
                                                  const SMALL_RECT *clip, COORD destination,
                                                  const CHAR_INFO *fill) {
    return sim::output(call::ScrollConsoleScreenBufferA, console) &&
           screen::scroll(state.screen, scroll, clip, destination, fill);
}

/* ---- Block transfer --------------------------------------------------------- */

extern "C" BOOL WINAPI ReadConsoleOutputA(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    // The two checks are made apart, not through output(), because they fail differently: a
    // refused call leaves the region as it was, while a wrong handle lets refuse_cells rewrite it.
    // The other three block calls do the same.
    if (!sim::enter(call::ReadConsoleOutputA))
        return FALSE;
    if (!sim::is(console, sim::device::output))
        return screen::refuse_cells(size, origin, region, true);
    return screen::read_cells(state.screen, cells, size, origin, region, screen::to_narrow);
}

extern "C" BOOL WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    if (!sim::enter(call::ReadConsoleOutputW))
        return FALSE;
    if (!sim::is(console, sim::device::output))
        return screen::refuse_cells(size, origin, region, true);
    // With no converter the cells come back as 16-bit units.
    return screen::read_cells(state.screen, cells, size, origin, region, nullptr);
}

extern "C" BOOL WINAPI WriteConsoleOutputA(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    if (!sim::enter(call::WriteConsoleOutputA))
        return FALSE;
    if (!sim::is(console, sim::device::output))
        return screen::refuse_cells(size, origin, region, false);
    return screen::write_cells(state.screen, cells, size, origin, region, true);
}

extern "C" BOOL WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    if (!sim::enter(call::WriteConsoleOutputW))
        return FALSE;
    if (!sim::is(console, sim::device::output))
        return screen::refuse_cells(size, origin, region, false);
    return screen::write_cells(state.screen, cells, size, origin, region, false);
}

/* ---- Strings and input ------------------------------------------------------ */

extern "C" int WINAPI lstrlenA(LPCSTR text) {
    // The result of enter is not used: a refusal is without effect here, and the call is only
    // logged and the output drained.
    sim::enter(call::lstrlenA);
    return screen::length(text);
}

extern "C" int WINAPI lstrlenW(LPCWSTR text) {
    sim::enter(call::lstrlenW);
    return screen::length(text);
}

extern "C" BOOL WINAPI WriteConsoleA(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    if (!sim::output(call::WriteConsoleA, console))
        return FALSE;
    // The whole text is written in one go, so the count reported is always the length asked for.
    // It counts bytes here and 16-bit units in WriteConsoleW.
    screen::write(state.screen, static_cast<const unsigned char *>(text), length);
    if (written)
        *written = length;
    return TRUE;
}

extern "C" BOOL WINAPI WriteConsoleW(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    if (!sim::output(call::WriteConsoleW, console))
        return FALSE;
    screen::write(state.screen, static_cast<const WCHAR *>(text), length);
    if (written)
        *written = length;
    return TRUE;
}

extern "C" BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
    if (!sim::enter(call::GetConsoleMode))
        return FALSE;
    // Input handles report the mode that can be changed, output handles a fixed one, since
    // SetConsoleMode accepts input handles only.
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
    // Keeps the history for modes_set(). Changes made through set_input_mode or
    // con_give_back_console are not entered in it.
    state.modes.push_back(mode);
    return TRUE;
}

extern "C" BOOL WINAPI FlushConsoleInputBuffer(HANDLE console) {
    if (!sim::input(call::FlushConsoleInputBuffer, console))
        return FALSE;
    // Keys in arriving stay. With "ab" waiting and "c" arriving, a read gives a, a flush drops b,
    // and the next read gives c.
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
    // Runs before the number is taken and before the queues are looked at, so keys that the hook
    // types can satisfy this very read. The hook must not read keys itself: that read would have
    // the same number and run the hook again.
    if (state.read_hook != nullptr && state.hooked_read == state.key_reads)
        state.read_hook();
    // From here on the read has used up its number, even if it stores nothing or fails for want of
    // a key.
    int n = state.key_reads++;
    auto event = state.events.find(n);
    if (event != state.events.end()) {
        bool handled = false;
        // The handler added last is asked first, and the first to return nonzero ends the search,
        // as Windows does it.
        for (int i = sim::control_handler_count - 1; i >= 0 && !handled; --i)
            handled = sim::control_handlers[i](event->second) != FALSE;
        // The input mode is noted after the handlers have run, so a test can see whether one of
        // them set it back.
        state.outcomes.push_back({event->second, handled, state.input_mode});
        if (!handled)
            return FALSE; /* the process ends here */
    }
    // Succeeds without taking a key: whatever is waiting is still there for the next read.
    if (state.empty_reads.count(n)) {
        *read = 0;
        return TRUE;
    }
    // Moves a single key, and only when none waits, so a flush between two reads cannot drop keys
    // that have yet to arrive.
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
    return read_key<CHAR>(call::ReadConsoleA, console, buffer, length, read, screen::to_narrow);
}

extern "C" BOOL WINAPI ReadConsoleW(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    return read_key<WCHAR>(call::ReadConsoleW, console, buffer, length, read,
                           [](WCHAR unit) { return unit; });
}

/* As on Windows: the input mode of a hidden read under way is set back. */
extern "C" void WINAPI con_give_back_console(const DWORD *read_mode) {
    // A null address leaves the mode alone, though the call is logged all the same.
    if (sim::enter(call::con_give_back_console) && read_mode != nullptr)
        state.input_mode = *read_mode;
}

// Does not go through enter and does not touch state, since it can be called before state has been
// constructed. It is therefore neither logged nor open to refusal.
extern "C" BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr)
        return FALSE; /* Ctrl+C ignored by the process: not simulated */
    if (add) {
        // The table is full at 16 handlers, and a further one is turned down with the table
        // unchanged.
        if (sim::control_handler_count == sim::most_handlers)
            return FALSE;
        sim::control_handlers[sim::control_handler_count++] = handler;
        return TRUE;
    }
    // Searched from the end, so a handler added more than once loses its latest entry: removing A
    // from A, B, A leaves A, B.
    for (int i = sim::control_handler_count - 1; i >= 0; --i)
        if (sim::control_handlers[i] == handler) {
            // Closes the gap by moving the later handlers down one place, which keeps the order
            // that read_key calls them in.
            for (int j = i; j + 1 < sim::control_handler_count; ++j)
                sim::control_handlers[j] = sim::control_handlers[j + 1];
            --sim::control_handler_count;
            return TRUE;
        }
    return FALSE;
}

/* ---- Timing ----------------------------------------------------------------- */

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    // A frequency of 0, set with set_frequency, stands for a machine without the counter: the
    // query fails and stores nothing.
    if (!sim::enter(call::QueryPerformanceFrequency) || state.frequency == 0)
        return FALSE;
    frequency->QuadPart = state.frequency;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count) {
    if (!sim::enter(call::QueryPerformanceCounter))
        return FALSE;
    // The clock does not run by itself: the count and the ticks below stay as they are until a
    // test sets them.
    count->QuadPart = state.counter;
    return TRUE;
}

extern "C" DWORD WINAPI GetTickCount(void) {
    // There is no failure to report through the return value, so a refusal changes nothing and the
    // ticks are returned anyway.
    sim::enter(call::GetTickCount);
    return state.ticks;
}

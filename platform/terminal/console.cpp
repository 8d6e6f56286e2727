/* The console platform over the process's own terminal, for hosts that are
 * not Windows: the console functions of console_platform.h on the
 * controlling terminal, /dev/tty.
 *
 * The terminal's screen is both the screen buffer and the window: its size
 * comes from the terminal, asked once a call, and the window always shows
 * the whole buffer. The platform keeps the screen buffer in memory
 * (screen.h): fills, scrolls and writes change that model as the console
 * functions promise, and what they changed is drawn when the handle closes
 * (draw.cpp), once for each operation of the library. Block reads answer
 * from the model, so a cell that another writer (standard output, another
 * program) put on the terminal reads as what the model holds, and a cell
 * that this process never set as a space in attribute 7.
 *
 * The cursor's place, and the process's own output that did not go
 * through the platform, are tracking.cpp's: the cursor is asked of the
 * terminal only when a call relies on it and the platform cannot know it.
 *
 * The terminal stays open from the first call on, one descriptor for every
 * handle, and is opened again when it is no longer the process's
 * controlling terminal, after setsid() or a hangup. Each call asks the
 * terminal its foreground process group and its size, since another
 * process changes either without a word to this one. Each console function
 * runs under one lock, so that threads may call them at once, as each
 * console call on Windows is atomic; only a read waiting for its key lets
 * the others run meanwhile. The lock, what a fork does and the giving
 * back are the process's side (process.cpp).
 *
 * There is no console when TERM is unset, empty or "dumb", which take no
 * escape sequences, nor for a process outside the terminal's foreground
 * process group, which must not change the terminal's settings under the
 * shell (it would be stopped at its first try). */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <time.h>
#include <unistd.h>

#include "portable.h"
#include "terminal.h"

namespace con {
namespace terminal {

CON_CONSTINIT state_record state{};
const char terminal_path[] = "/dev/tty";

namespace {

const int handle_slots = sizeof state.handles / sizeof state.handles[0];
const uintptr_t first_handle = 0x100; /* handle values: first_handle + 4 * slot */
const DWORD output_mode = 3;          /* processed output, wrap at line end */
const unsigned char delete_key = 127; /* what terminals send for Backspace */
const unsigned char backspace = 8;    /* what the console delivers for it */

int slot_of(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < first_handle || (value - first_handle) % 4 != 0)
        return -1;
    uintptr_t slot = (value - first_handle) / 4;
    return slot < handle_slots ? static_cast<int>(slot) : -1;
}

/* The terminal's descriptor behind a handle of the given kind, or -1. */
int fd_of(HANDLE handle, device kind) {
    int slot = slot_of(handle);
    if (slot < 0 || state.handles[slot] == device::none || !state.tty_kept)
        return -1;
    if (kind != device::none && state.handles[slot] != kind)
        return -1;
    return state.tty;
}

/* A console function's length, under the lock; a call that cannot have
 * it gives its neutral value. */
struct one_step {
    bool held = lock_calls();
    ~one_step() {
        if (held)
            unlock_calls();
    }
    one_step() = default;
    one_step(const one_step &) = delete;
    one_step &operator=(const one_step &) = delete;
};

/* A size of the environment's: a count of cells in the console's range,
 * 0 for none. */
int size_from(const char *variable) {
    const char *text = getenv(variable);
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char *end;
    unsigned long value = strtoul(text, &end, 10);
    return *end == 0 && value <= static_cast<unsigned long>(screen::max_side)
               ? static_cast<int>(value)
               : 0;
}

/* The size of a terminal that reports 0 in a dimension: a serial line
 * that nobody gave a size, a pseudo-terminal made outside a terminal. Each
 * such dimension is LINES or COLUMNS, then the terminfo entry's lines or
 * cols, then 24 or 80. The entry is read once for each name that TERM has
 * had. */
void unreported_size(int *width, int *height) {
    const int usual_width = 80, usual_height = 24;
    static char term[64];
    static bool known;
    static int entry_cols, entry_lines;
    const char *now = getenv("TERM");
    if (now == nullptr)
        now = "";
    if (!known || strncmp(term, now, sizeof term) != 0) {
        entry_cols = entry_lines = 0;
        if (strlen(now) < sizeof term)
            entry_size(now, &entry_cols, &entry_lines);
        strncpy(term, now, sizeof term);
        known = true;
    }
    auto pick = [](int reported, int environment, int entry, int usual) {
        if (reported != 0)
            return reported;
        if (environment > 0)
            return environment;
        return entry > 0 && entry <= screen::max_side ? entry : usual;
    };
    *width = pick(*width, size_from("COLUMNS"), entry_cols, usual_width);
    *height = pick(*height, size_from("LINES"), entry_lines, usual_height);
}

/* When the foreground group and the size were last asked, on a clock that
 * the C library reads without a system call where the kernel maps it in
 * (Linux's vDSO), in milliseconds; and what was found. Both answers change
 * only by another process's doing, which the platform cannot see in the
 * same step as its write in any case: within recheck_ms of the last check
 * they are taken as they were. A fork and a continue drop them (the fork
 * hook clears seen_group, a handler sets continued); a resize does not,
 * since the platform catches no SIGWINCH. */
struct {
    bool valid;
    bool by_this_open; /* made by the handle's opening that the call works on */
    uint32_t at_ms;
    int fd;
    pid_t group;
    struct winsize size;
} checked;

/* The last answers are still good for the descriptor. */
bool checked_recently(int fd) {
    return checked.valid && checked.fd == fd && state.seen_group != 0 && !state.continued &&
           coarse_ms() - checked.at_ms < recheck_ms;
}

bool terminal_size(int fd, int *width, int *height) {
    struct winsize size;
    if (checked_recently(fd))
        size = checked.size;
    else if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return false;
    else
        checked.size = size;
    *width = size.ws_col;
    *height = size.ws_row;
    if (*width == 0 || *height == 0)
        unreported_size(width, height);
    /* A terminal wider or taller than the console's coordinates address is
     * no console. */
    return *width <= screen::max_side && *height <= screen::max_side;
}

/* ---- The terminal ------------------------------------------------------------ */

dev_t tty_device; /* the kept terminal's, once one was kept */
bool tty_device_known;
/* The open file of the kept descriptor, by which a descriptor that the
 * program closed and opened again as something else is not taken for it. */
dev_t held_on;
ino_t held_node;

bool is_held_file(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && status.st_dev == held_on && status.st_ino == held_node;
}

/* Closes the kept descriptor while it is still the platform's own. */
void forget_terminal() {
    if (!state.tty_kept)
        return;
    state.tty_kept = false;
    checked.valid = false;
    if (is_held_file(state.tty))
        close(state.tty);
}

/* The terminal device that fd is: /dev/tty itself is one device for every
 * terminal, and Linux tells which it stands for (TIOCGDEV). Where it cannot
 * be told (another system, or Linux's call refused, as under qemu-user),
 * the device is unknown, unless the descriptor is itself a terminal's own
 * device rather than /dev/tty. */
bool device_of(int fd, dev_t *device) {
#if CON_EXTENSIONS && defined(TIOCGDEV)
    unsigned int real;
    if (ioctl(fd, TIOCGDEV, &real) == 0) {
        *device = static_cast<dev_t>(real); /* the same encoding below 32 bits */
        return true;
    }
#endif
    struct stat status, alias;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) ||
        (stat(terminal_path, &alias) == 0 && status.st_rdev == alias.st_rdev))
        return false;
    *device = status.st_rdev;
    return true;
}

/* Keeps fd as the terminal. A terminal other than the one kept before, or
 * one that cannot be told from another, has none of its cells, nor its way
 * of answering. */
void keep_terminal(int fd) {
    dev_t device;
    bool known = device_of(fd, &device);
    if (!(known && tty_device_known && device == tty_device)) {
        free(state.shown);
        state.shown = nullptr;
        screen::release(state.model);
        state.replies_to_asks = replies::untried;
        state.rows_relative = false;
    }
    if (known)
        tty_device = device;
    tty_device_known = known;
    struct stat status;
    fstat(fd, &status);
    held_on = status.st_dev;
    held_node = status.st_ino;
    state.tty = fd;
    state.tty_kept = true; /* last: a handler that sees it sees the rest */
}

} // namespace

uint32_t coarse_ms() {
    struct timespec now;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<uint32_t>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

/* Where the program may still open the same file as its own. */
int open_kept(const char *path, int flags) {
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return high;
}

bool may_be_kept(dev_t device) { return !tty_device_known || device == tty_device; }

bool kept_is_pseudo_terminal() {
#if defined(__linux__)
    /* The devices of Linux's pseudo-terminals' far ends: majors 136 to 143. */
    const unsigned first_major = 136, majors = 8;
    return tty_device_known && major(tty_device) - first_major < majors;
#else
    return false;
#endif
}

namespace {

int open_terminal() { return open_kept(terminal_path, O_RDWR | O_NOCTTY); }

/* Whether the foreground group is the process's own. A group other than
 * the one last seen, or none seen since a fork or a continue, is compared
 * with the process's group as it is now. Where neither can be seen, the
 * kernel is asked. */
bool in_own_group(pid_t foreground) {
    if (state.continued)
        state.seen_group = 0;
    if (state.seen_group != 0 && foreground == state.seen_group)
        return true;
    state.seen_group = getpgrp();
    if (foreground == 0 && state.seen_group == 0)
        return unseen_foreground_is_ours();
    return foreground == state.seen_group;
}

/* The controlling terminal, when it takes escape sequences and the process
 * is in its foreground process group; -1 otherwise. TERM unset, empty or
 * "dumb" takes none. The group is asked again when fresh, or when the last
 * answer is older than recheck_ms. */
int foreground_terminal(bool fresh) {
    const char *term = getenv("TERM");
    if (term == nullptr || *term == 0 || strcmp(term, "dumb") == 0)
        return -1;
    for (int tries = 0; tries < 2; ++tries) {
        if (!state.tty_kept) {
            /* The controlling terminal itself, never standard input or
             * output. */
            int fd = open_terminal();
            if (fd < 0)
                return -1;
            keep_terminal(fd);
        }
        int fd = state.tty;
        checked.by_this_open = false;
        if (!fresh && checked_recently(fd))
            return in_own_group(checked.group) ? fd : -1;
        pid_t group = tcgetpgrp(fd);
        if (group >= 0) {
            bool own = in_own_group(group);
            /* The size is asked in the same step, by the caller. */
            struct winsize size = {};
            checked.valid = ioctl(fd, TIOCGWINSZ, &size) == 0;
            checked.at_ms = coarse_ms();
            checked.fd = fd;
            checked.group = group;
            checked.size = size;
            checked.by_this_open = true;
            return own ? fd : -1;
        }
        /* No longer this process's controlling terminal. */
        forget_terminal();
    }
    return -1;
}

/* ---- The model -------------------------------------------------------------- */

/* A model of the terminal's size; a new one when the size changed, of whose
 * cells the terminal is known to show none. */
bool fit_model(int width, int height) {
    screen::buffer &m = state.model;
    if (m.cells != nullptr && m.width == width && m.height == height)
        return true;
    WORD attribute = m.cells != nullptr ? m.attribute : 7;
    CONSOLE_CURSOR_INFO cursor = m.cursor_info;
    free(state.shown);
    state.shown = nullptr;
    if (!screen::make(m, width, height, width, height) || !screen::track_set(m))
        return screen::release(m), false;
    state.shown =
        static_cast<CHAR_INFO *>(malloc(static_cast<size_t>(width) * height * sizeof(CHAR_INFO)));
    if (state.shown == nullptr)
        return screen::release(m), false;
    m.attribute = attribute;
    if (cursor.dwSize != 0)
        m.cursor_info = cursor;
    forget_screen();
    return true;
}

bool fit_terminal(int fd) {
    int width, height;
    return terminal_size(fd, &width, &height) && fit_model(width, height);
}

/* The output descriptor for a call that reads the model alone: its
 * handle's, with the model that the handle's opening fitted to the
 * terminal, or -1. */
int model_fd(HANDLE console) {
    int fd = fd_of(console, device::output);
    return state.model.cells != nullptr ? fd : -1;
}

/* The same for a call on the screen, which may draw and place wide
 * characters. */
int screen_fd(HANDLE console) {
    int fd = model_fd(console);
    if (fd < 0)
        return -1;
    state.out_fd = fd;
    state.model.ambiguous_wide = state.beyond_ascii && ambiguous_width() == 2;
    return fd;
}

/* Before a call puts a unit beyond ASCII in the model, when beyond: from
 * then on the locale decides the width of those of ambiguous width. Below
 * 0x80 no unit is of ambiguous width, and the locale need not be read. */
void may_go_beyond_ascii(bool beyond) {
    if (!beyond || state.beyond_ascii)
        return;
    state.beyond_ascii = true;
    state.model.ambiguous_wide = ambiguous_width() == 2;
}

/* The screen-buffer state, with the cursor where the terminal has it when
 * with_cursor. */
BOOL screen_state(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info, bool with_cursor) {
    int fd = screen_fd(console);
    if (fd < 0)
        return FALSE;
    if (with_cursor)
        know_cursor(fd);
    const screen::buffer &m = state.model;
    info->dwSize = COORD{SHORT(m.width), SHORT(m.height)};
    info->dwCursorPosition = m.cursor;
    info->wAttributes = m.attribute;
    info->srWindow = m.window;
    info->dwMaximumWindowSize = info->dwSize;
    return TRUE;
}

/* A call that changes the model: drawn when the handle closes. One that may
 * change cells says so, so that a drawing after calls that changed none
 * looks at no cell. */
template <typename Change> BOOL changed(HANDLE console, Change change, bool cells = false) {
    if (screen_fd(console) < 0)
        return FALSE;
    state.cells_changed = state.cells_changed || cells;
    return change(state.model);
}

/* A scroll that the terminal's margins can make: rows as wide as the
 * screen, moved up or down by no more than their own count, with nothing
 * clipped. Its rows, and by how many they move; false for any other. */
bool margin_scroll(const screen::buffer &m, const SMALL_RECT *scroll, const SMALL_RECT *clip,
                   COORD destination, int *top, int *bottom, int *rows) {
    if (clip != nullptr || scroll->Left > 0 || scroll->Right < m.width - 1 ||
        destination.X != scroll->Left)
        return false;
    int first = scroll->Top < 0 ? 0 : scroll->Top;
    int last = scroll->Bottom >= m.height ? m.height - 1 : scroll->Bottom;
    int shift = destination.Y - scroll->Top;
    if (first > last || shift == 0 || first != scroll->Top ||
        (shift > 0 ? shift : -shift) > last - first + 1)
        return false;
    if (shift > 0) {
        *top = first;
        *bottom = last + shift < m.height ? last + shift : m.height - 1;
    } else {
        if (first + shift < 0)
            return false;
        *top = first + shift;
        *bottom = last;
    }
    *rows = shift;
    return true;
}

/* Every cell of the rectangle, as far as it lies inside the buffer and the
 * clip, counts as set. */
void mark_set(screen::buffer &m, SMALL_RECT r, const SMALL_RECT *clip) {
    for (int y = r.Top < 0 ? 0 : r.Top; y <= r.Bottom && y < m.height; ++y)
        for (int x = r.Left < 0 ? 0 : r.Left; x <= r.Right && x < m.width; ++x)
            if (clip == nullptr ||
                (x >= clip->Left && x <= clip->Right && y >= clip->Top && y <= clip->Bottom)) {
                m.set[static_cast<size_t>(y) * m.width + x] = 1;
                m.rows_changed[y] = 1;
            }
}

void write_units(const unsigned char *text, DWORD length) {
    const text_set &set = text_in_force();
    WCHAR units[256];
    for (size_t at = 0; at < length;)
        screen::write(state.model, units, units_of_text(set, text, length, &at, units, 256));
}

void write_units(const WCHAR *text, DWORD length) { screen::write(state.model, text, length); }

template <typename Unit>
BOOL write_text(HANDLE console, LPCVOID text, DWORD length, LPDWORD written) {
    int fd = screen_fd(console);
    if (fd < 0)
        return FALSE;
    know_cursor(fd); /* text lands where the terminal's cursor is */
    state.cells_changed = true;
    for (DWORD i = 0; i < length && !state.beyond_ascii; ++i)
        may_go_beyond_ascii(static_cast<const Unit *>(text)[i] >= 0x80);
    /* The bell, which the model does not store, sounds on the terminal. */
    for (DWORD i = 0; i < length; ++i)
        if (static_cast<const Unit *>(text)[i] == '\a')
            emit("\a", 1);
    write_units(static_cast<const Unit *>(text), length);
    state.cursor_known = true; /* it is drawn where the model has it */
    if (written)
        *written = length;
    return TRUE;
}

} // namespace

bool confirm_foreground(int fd) {
    if (checked.by_this_open && checked.fd == fd)
        return true;
    pid_t group = tcgetpgrp(fd);
    if (group < 0 || !in_own_group(group))
        return false;
    if (checked.valid && checked.fd == fd) {
        checked.group = group;
        checked.at_ms = coarse_ms();
    }
    return true;
}

/* A group of another PID namespace reads as 0 in this one. Where both do,
 * the kernel still knows: a read of no bytes, with SIGTTIN held in this
 * thread, fails with EIO outside the foreground, and succeeds in it, or
 * finds the input taken by another reader (EAGAIN, through a descriptor of
 * its own that does not wait). It changes nothing of the terminal. */
bool unseen_foreground_is_ours() {
    int probe = open(terminal_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
        return false;
    sigset_t ttin, saved;
    sigemptyset(&ttin);
    sigaddset(&ttin, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &ttin, &saved);
    int saved_errno = errno;
    char none;
    bool ours = read(probe, &none, 0) == 0 || errno == EAGAIN;
    errno = saved_errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(probe);
    return ours;
}

int held_terminal() {
    if (!state.tty_kept)
        return -1;
    int fd = state.tty;
    return is_held_file(fd) ? fd : -1;
}

void after_stop(int fd, bool draw_now) {
    if (!state.continued || !in_foreground(fd))
        return;
    state.continued = false;
    if (!fit_terminal(fd))
        return;
    forget_shown();
    if (draw_now) {
        state.out_fd = fd;
        present(fd);
    }
}

} // namespace terminal
} // namespace con

using namespace con::terminal;

/* ---- Devices and handles -------------------------------------------------- */

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES *, DWORD, DWORD,
                                     HANDLE) {
    one_step step;
    if (!step.held)
        return INVALID_HANDLE_VALUE;
    device kind;
    if (name != nullptr && strcasecmp(name, "CONOUT$") == 0)
        kind = device::output;
    else if (name != nullptr && strcasecmp(name, "CONIN$") == 0)
        kind = device::input;
    else
        return INVALID_HANDLE_VALUE;
    int slot = 0;
    while (slot < handle_slots && state.handles[slot] != device::none)
        ++slot;
    if (slot == handle_slots)
        return INVALID_HANDLE_VALUE;
    /* No terminal, no console. */
    /* An input handle reads: the group is asked at once, since a read
     * outside the foreground would stop the process. */
    int fd = foreground_terminal(kind == device::input);
    int width, height;
    if (fd < 0 || !terminal_size(fd, &width, &height))
        return INVALID_HANDLE_VALUE;
    /* A read draws at once: it may wait long for its keys. */
    after_stop(fd, kind == device::input);
    /* A read, from here to its handle's close: no other process asks from
     * now on, and one that asks already has its answers first, so that
     * the read never takes them for keys, nor that request's settings for
     * the terminal's own. */
    if (kind == device::input) {
        read_waits();
        wait_for_askers();
        /* The keys are decoded in the locale's encoding: its characters are
         * read now, before the read's prompt, and not between its keys. */
        key_reader(text_in_force());
    }
    if (kind == device::output) {
        if (!fit_model(width, height))
            return INVALID_HANDLE_VALUE;
        /* What another handle still holds undrawn came before this call. */
        for (int open = 0; open < handle_slots; ++open)
            if (state.handles[open] == device::output) {
                state.out_fd = fd;
                present(fd);
                break;
            }
        state.others_seen = false;
    }
    state.handles[slot] = kind;
    return reinterpret_cast<HANDLE>(first_handle + 4 * static_cast<uintptr_t>(slot));
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
    one_step step;
    if (!step.held)
        return FALSE;
    int slot = slot_of(handle);
    if (slot < 0 || state.handles[slot] == device::none)
        return FALSE;
    int fd = fd_of(handle, device::output);
    if (fd >= 0 && state.model.cells != nullptr) {
        state.out_fd = fd;
        present(fd);
    }
    if (state.handles[slot] == device::input)
        read_ended(); /* the read is over: another process may ask */
    state.handles[slot] = device::none;
    return TRUE;
}

/* ---- Screen buffer state -------------------------------------------------- */

extern "C" BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console,
                                                  CONSOLE_SCREEN_BUFFER_INFO *info) {
    one_step step;
    if (!step.held)
        return FALSE;
    return screen_state(console, info, true);
}

extern "C" BOOL WINAPI con_peek_screen_info(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info) {
    one_step step;
    if (!step.held)
        return FALSE;
    return screen_state(console, info, false);
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(console, [&](screen::buffer &m) {
        see_others(); /* before the cursor is the program's again */
        if (!screen::set_cursor(m, position))
            return FALSE;
        state.cursor_known = true;
        return TRUE;
    });
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(console, [&](screen::buffer &m) {
        m.attribute = attribute;
        return TRUE;
    });
}

extern "C" BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO *info) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(console, [&](screen::buffer &m) { return screen::set_cursor_info(m, info); });
}

extern "C" BOOL WINAPI GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO *info) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (screen_fd(console) < 0)
        return FALSE;
    *info = state.model.cursor_info;
    return TRUE;
}

/* ---- Fills and scrolling ---------------------------------------------------- */

extern "C" BOOL WINAPI FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length,
                                                   COORD start, LPDWORD written) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(
        console,
        [&](screen::buffer &m) {
            may_go_beyond_ascii(static_cast<unsigned char>(character) >= 0x80);
            return screen::fill_characters(m, unit_of_narrow(text_in_force(), character), length,
                                           start, written);
        },
        true);
}

extern "C" BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length,
                                                  COORD start, LPDWORD written) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(
        console,
        [&](screen::buffer &m) {
            return screen::fill_attributes(m, attribute, length, start, written);
        },
        true);
}

extern "C" BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT *scroll,
                                                  const SMALL_RECT *clip, COORD destination,
                                                  const CHAR_INFO *fill) {
    one_step step;
    if (!step.held)
        return FALSE;
    return changed(
        console,
        [&](screen::buffer &m) {
            may_go_beyond_ascii(fill != nullptr &&
                                static_cast<unsigned char>(fill->Char.AsciiChar) >= 0x80);
            int top, bottom, rows;
            /* Margins are set by absolute rows. */
            bool by_margins = !state.rows_relative &&
                              margin_scroll(m, scroll, clip, destination, &top, &bottom, &rows);
            /* Which rows were due before: without that record, every row
             * that the scroll touched is looked at. */
            unsigned char *due_before =
                by_margins ? static_cast<unsigned char *>(malloc(static_cast<size_t>(m.height)))
                           : nullptr;
            if (due_before != nullptr)
                memcpy(due_before, m.rows_changed, static_cast<size_t>(m.height));
            if (!screen::scroll(m, scroll, clip, destination, fill)) {
                free(due_before);
                return FALSE;
            }
            if (by_margins) {
                /* The terminal moves what it shows, known or not, as the model
                 * moved its cells; a row that came in is drawn, and one that
                 * moved is due as far as it was before. */
                scroll_rows(top, bottom, rows);
                for (int y = top; y <= bottom && due_before != nullptr; ++y) {
                    int from = y - rows;
                    m.rows_changed[y] = from < top || from > bottom ? 1 : due_before[from];
                }
                free(due_before);
            } else {
                /* Cell by cell: every cell of the source and the destination is
                 * drawn as the model now holds it. */
                mark_set(m, *scroll, clip);
                SHORT dx = static_cast<SHORT>(destination.X - scroll->Left);
                SHORT dy = static_cast<SHORT>(destination.Y - scroll->Top);
                mark_set(m,
                         SMALL_RECT{SHORT(scroll->Left + dx), SHORT(scroll->Top + dy),
                                    SHORT(scroll->Right + dx), SHORT(scroll->Bottom + dy)},
                         clip);
            }
            return TRUE;
        },
        true);
}

/* ---- Block transfer --------------------------------------------------------- */

namespace {

/* The locale's characters, for one narrow block read; null until a unit
 * beyond ASCII needs them. */
const text_set *reading_set;

CHAR narrow_of_read_unit(WCHAR unit) {
    if (reading_set == nullptr)
        reading_set = &text_in_force();
    return narrow_of_unit(*reading_set, unit);
}

} // namespace

extern "C" BOOL WINAPI ReadConsoleOutputA(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (model_fd(console) < 0)
        return screen::refuse_cells(size, origin, region, true);
    reading_set = nullptr;
    return screen::read_cells(state.model, cells, size, origin, region, narrow_of_read_unit);
}

extern "C" BOOL WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (model_fd(console) < 0)
        return screen::refuse_cells(size, origin, region, true);
    return screen::read_cells(state.model, cells, size, origin, region, nullptr);
}

extern "C" BOOL WINAPI WriteConsoleOutputA(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (screen_fd(console) < 0)
        return screen::refuse_cells(size, origin, region, false);
    return changed(
        console,
        [&](screen::buffer &m) {
            may_go_beyond_ascii(true); /* cells are not looked at before they are written */
            /* Each byte as the model's Latin-1 unit, then as the narrow
             * set's unit for that byte. */
            if (!screen::write_cells(m, cells, size, origin, region, true))
                return FALSE;
            const text_set &set = text_in_force();
            /* A region wholly outside the buffer comes back as given. */
            for (int y = region->Top < 0 ? 0 : region->Top; y <= region->Bottom && y < m.height;
                 ++y)
                for (int x = region->Left < 0 ? 0 : region->Left; x <= region->Right && x < m.width;
                     ++x) {
                    WCHAR &unit = screen::at(m, x, y).Char.UnicodeChar;
                    unit = unit_of_narrow(set, static_cast<CHAR>(unit));
                }
            return TRUE;
        },
        true);
}

extern "C" BOOL WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (screen_fd(console) < 0)
        return screen::refuse_cells(size, origin, region, false);
    return changed(
        console,
        [&](screen::buffer &m) {
            may_go_beyond_ascii(true);
            return screen::write_cells(m, cells, size, origin, region, false);
        },
        true);
}

/* ---- Strings and input ------------------------------------------------------ */

extern "C" int WINAPI lstrlenA(LPCSTR text) { return screen::length(text); }
extern "C" int WINAPI lstrlenW(LPCWSTR text) { return screen::length(text); }

extern "C" BOOL WINAPI WriteConsoleA(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    one_step step;
    if (!step.held)
        return FALSE;
    return write_text<unsigned char>(console, text, length, written);
}

extern "C" BOOL WINAPI WriteConsoleW(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    one_step step;
    if (!step.held)
        return FALSE;
    return write_text<WCHAR>(console, text, length, written);
}

extern "C" BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
    one_step step;
    if (!step.held)
        return FALSE;
    if (fd_of(console, device::output) >= 0) {
        *mode = output_mode;
        return TRUE;
    }
    int fd = fd_of(console, device::input);
    struct termios now;
    if (fd < 0 || tcgetattr(fd, &now) != 0)
        return FALSE;
    *mode = input_mode_of(now);
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
    one_step step;
    if (!step.held)
        return FALSE;
    int fd = fd_of(console, device::input);
    return fd >= 0 && set_input_mode(fd, mode);
}

extern "C" BOOL WINAPI FlushConsoleInputBuffer(HANDLE console) {
    one_step step;
    if (!step.held)
        return FALSE;
    int fd = fd_of(console, device::input);
    if (fd < 0)
        return FALSE;
    forget_keys();
    return tcflush(fd, TCIFLUSH) == 0;
}

/* No control events on a terminal: the signals that stand for them give
 * the terminal back (signals.cpp), and a handler added here is never
 * called. */
extern "C" BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE, BOOL) { return TRUE; }

/* One key a character: its byte in the narrow set (text.cpp), or '?'
 * where the set lacks it. */
extern "C" BOOL WINAPI ReadConsoleA(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    one_step step;
    if (!step.held)
        return FALSE;
    int fd = fd_of(console, device::input);
    uint32_t code;
    if (fd < 0 || length < 1 || !next_character(fd, &code))
        return FALSE;
    if (code == delete_key)
        code = backspace;
    *static_cast<CHAR *>(buffer) = narrow_of_unit(text_in_force(), code);
    *read = 1;
    return TRUE;
}

/* One UTF-16 unit: a character beyond the BMP comes as two, one a read. */
extern "C" BOOL WINAPI ReadConsoleW(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    one_step step;
    if (!step.held)
        return FALSE;
    const uint32_t beyond_bmp = 0x10000;
    int fd = fd_of(console, device::input);
    if (fd < 0 || length < 1)
        return FALSE;
    WCHAR unit;
    if (state.next_unit != 0) {
        unit = state.next_unit;
        state.next_unit = 0;
    } else {
        uint32_t code;
        if (!next_character(fd, &code))
            return FALSE;
        if (code == delete_key)
            code = backspace;
        if (code >= beyond_bmp) {
            code -= beyond_bmp;
            unit = static_cast<WCHAR>(0xD800 + (code >> 10));
            state.next_unit = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
        } else {
            unit = static_cast<WCHAR>(code);
        }
    }
    *static_cast<WCHAR *>(buffer) = unit;
    *read = 1;
    return TRUE;
}

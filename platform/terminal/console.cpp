/* The console platform over the process's own terminal, for hosts that are
 * not Windows: the console and timing functions of console_platform.h on the
 * controlling terminal, /dev/tty, drawn with the common VT sequences.
 *
 * The terminal's screen is both the screen buffer and the window: its size
 * comes from the terminal, and the window always shows the whole buffer. The
 * platform keeps the screen buffer in memory (screen.h): fills, scrolls and
 * writes change that model as the console functions promise, and the cells
 * that changed are drawn. Block reads answer from the model, so a cell that
 * another writer (standard output, another program) put on the terminal
 * reads as what the model holds. The cursor's position is asked of the
 * terminal at every screen-buffer query, since standard output moves it.
 *
 * After every call the terminal's cursor and colours are the console's
 * cursor and current attribute, so text that the program then writes to
 * standard output lands there in that colour, as it does on Windows.
 *
 * Escape sequences written (ESC is 0x1B, CSI is ESC [):
 *   CSI row ; column H   CUP: the cursor to a cell, 1-based
 *   CSI n X              ECH: blank n cells from the cursor, which stays
 *   CSI codes m          SGR: colours, underline and reverse video
 *   CSI ? 25 h / l       DECTCEM: show or hide the cursor
 *   CSI n SP q           DECSCUSR: 1 a blinking block, 3 a blinking underline
 *   CSI 6 n              DSR: asks for the cursor; the answer is
 *                        CSI row ; column R
 *   LF on the last row   scrolls the whole screen up one row
 *
 * Keys read while waiting for an answer to DSR are kept, in order, for the
 * next reads of the keyboard; a flush of the input discards them with the
 * rest of the waiting input, and those still kept when the process ends are
 * lost. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console_platform.h"
#include "screen.h"

namespace {

enum class device { none, output, input };

const char terminal_path[] = "/dev/tty";
const int handle_slots = 16;                  /* handles open at once */
const uintptr_t first_handle = 0x100;         /* handle values: first_handle + 4 * slot */
const DWORD output_mode = 3;                  /* processed output, wrap at line end */
const long long counter_frequency = 10000000; /* 10 MHz, as Windows reports */
const long long nanoseconds_per_count = 100;
const long long nanoseconds_per_millisecond = 1000000;
const int answer_timeout_ms = 100;    /* for the terminal's answer to DSR */
const WORD normal_attribute = 7;      /* drawn in the terminal's default colours */
const WORD no_colours = 0xFFFF;       /* before the first SGR of a drawing */
const DWORD block_cursor_from = 50;   /* sizes from here are drawn as a block */
const unsigned char delete_key = 127; /* what terminals send for Backspace */
const unsigned char backspace = 8;    /* what the console delivers for it */
const WCHAR replacement = 0xFFFD;     /* for bytes that are not UTF-8 */

/* Windows keeps blue in bit 0 and red in bit 2; ANSI the other way round. */
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
const WORD foreground_intensity = 0x08, background_intensity = 0x80;
const WORD underscore = 0x8000;    /* COMMON_LVB_UNDERSCORE */
const WORD reverse_video = 0x4000; /* COMMON_LVB_REVERSE_VIDEO */

struct terminal_state {
    screen::buffer model;
    CHAR_INFO *shown = nullptr; /* what the terminal shows, as far as known */
    CONSOLE_CURSOR_INFO shown_cursor{};
    unsigned long shown_scrolls = 0;

    struct {
        int fd;
        device kind;
    } handles[handle_slots] = {};

    unsigned char typed[64]; /* keys read while waiting for DSR's answer */
    int typed_count = 0;
    WCHAR next_unit = 0; /* the second unit of a character beyond the BMP */

    bool have_baseline = false;
    struct termios baseline; /* the terminal's settings before any mode was set */

    char out[4096]; /* what is to be written to the terminal */
    size_t out_length = 0;
};

terminal_state state;

/* ---- Handles ------------------------------------------------------------- */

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
    if (slot < 0 || state.handles[slot].kind == device::none)
        return -1;
    if (kind != device::none && state.handles[slot].kind != kind)
        return -1;
    return state.handles[slot].fd;
}

/* ---- Writing to the terminal ---------------------------------------------- */

void flush_out(int fd) {
    size_t done = 0;
    while (done < state.out_length) {
        ssize_t n = write(fd, state.out + done, state.out_length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; /* a terminal that takes no more: the rest is dropped */
        done += static_cast<size_t>(n);
    }
    state.out_length = 0;
}

void emit(int fd, const char *bytes, size_t length) {
    if (state.out_length + length > sizeof state.out)
        flush_out(fd);
    memcpy(state.out + state.out_length, bytes, length);
    state.out_length += length;
}

void emitf(int fd, const char *format, int a, int b = 0) {
    char text[32];
    int length = snprintf(text, sizeof text, format, a, b);
    if (length > 0)
        emit(fd, text, static_cast<size_t>(length));
}

void move_to(int fd, int x, int y) { emitf(fd, "\x1b[%d;%dH", y + 1, x + 1); }

/* SGR for an attribute: 7 as the terminal's default colours, any other
 * colour pair explicitly; underscore and reverse video as such. */
void set_colours(int fd, WORD attribute) {
    char text[40];
    int length = snprintf(text, sizeof text, "\x1b[0");
    WORD colours = attribute & 0xFF;
    if (colours != normal_attribute) {
        int fg = ansi_colour[colours & 7], bg = ansi_colour[(colours >> 4) & 7];
        length += snprintf(text + length, sizeof text - length, ";%d;%d",
                           (colours & foreground_intensity ? 90 : 30) + fg,
                           (colours & background_intensity ? 100 : 40) + bg);
    }
    if (attribute & underscore)
        length += snprintf(text + length, sizeof text - length, ";4");
    if (attribute & reverse_video)
        length += snprintf(text + length, sizeof text - length, ";7");
    length += snprintf(text + length, sizeof text - length, "m");
    emit(fd, text, static_cast<size_t>(length));
}

/* Units that a terminal would not show in one cell, drawn as '?': the C0
 * and C1 control characters and DEL, which it acts on; lone surrogates;
 * combining and zero-width characters, which join the cell before; and the
 * double-width characters of East Asian scripts, which take two cells. */
bool unshowable(WCHAR unit) {
    static const struct {
        WCHAR first, last;
    } ranges[] = {{0x0000, 0x001F}, {0x007F, 0x009F}, {0x0300, 0x036F}, {0x1100, 0x115F},
                  {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
                  {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3},
                  {0xD800, 0xDFFF}, {0xF900, 0xFAFF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE4F},
                  {0xFEFF, 0xFEFF}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}};
    for (const auto &range : ranges)
        if (unit >= range.first && unit <= range.last)
            return true;
    return false;
}

/* A cell's unit as UTF-8. */
void emit_unit(int fd, WCHAR unit) {
    char bytes[3];
    size_t length;
    if (unshowable(unit)) {
        bytes[0] = '?';
        length = 1;
    } else if (unit < 0x80) {
        bytes[0] = static_cast<char>(unit);
        length = 1;
    } else if (unit < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
        length = 2;
    } else {
        bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
        bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
        length = 3;
    }
    emit(fd, bytes, length);
}

bool same(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

/* Draws what changed in the model since it was last drawn, then puts the
 * terminal's cursor and colours where the console's are. */
void present(int fd) {
    screen::buffer &m = state.model;
    size_t cells = static_cast<size_t>(m.width) * m.height;
    /* Whole-screen scrolls are shown as scrolls, so that what the terminal
     * holds beyond the model moves with it. */
    for (; state.shown_scrolls != m.scrolls; ++state.shown_scrolls) {
        emit(fd, "\x1b[0m", 4);
        move_to(fd, 0, m.height - 1);
        emit(fd, "\n", 1);
        memmove(state.shown, state.shown + m.width, (cells - m.width) * sizeof(CHAR_INFO));
        for (int x = 0; x < m.width; ++x)
            state.shown[cells - m.width + x] = CHAR_INFO{{' '}, normal_attribute};
    }
    WORD colours = no_colours;
    int at_x = -1, at_y = -1; /* where the terminal's cursor is, when known */
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            size_t i = static_cast<size_t>(y) * m.width + x;
            const CHAR_INFO &cell = m.cells[i];
            if (same(cell, state.shown[i]))
                continue;
            if (at_x != x || at_y != y)
                move_to(fd, x, y);
            if (cell.Attributes != colours)
                set_colours(fd, colours = cell.Attributes);
            /* A run of blanks in the default colours is erased, not
             * written, where it pays: the erased cells are exactly that. */
            int run = 1;
            while (cell.Char.UnicodeChar == ' ' && cell.Attributes == normal_attribute &&
                   x + run < m.width && same(m.cells[i + run], cell))
                ++run;
            if (run > 4) {
                emitf(fd, "\x1b[%dX", run);
                for (int k = 0; k < run; ++k)
                    state.shown[i + k] = cell;
                x += run - 1;
                at_x = -1;
                continue;
            }
            emit_unit(fd, cell.Char.UnicodeChar);
            state.shown[i] = cell;
            at_x = x + 1 < m.width ? x + 1 : -1; /* past the last column: unknown */
            at_y = y;
        }
    if (m.cursor_info.bVisible != state.shown_cursor.bVisible ||
        m.cursor_info.dwSize != state.shown_cursor.dwSize) {
        if (m.cursor_info.bVisible)
            emitf(fd, "\x1b[%d q", m.cursor_info.dwSize >= block_cursor_from ? 1 : 3);
        emit(fd, m.cursor_info.bVisible ? "\x1b[?25h" : "\x1b[?25l", 6);
        state.shown_cursor = m.cursor_info;
    }
    move_to(fd, m.cursor.X, m.cursor.Y);
    set_colours(fd, m.attribute);
    flush_out(fd);
}

/* ---- The model ------------------------------------------------------------ */

bool terminal_size(int fd, int *width, int *height) {
    struct winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    *width = size.ws_col;
    *height = size.ws_row;
    return true;
}

/* A model of the terminal's size; a new one, blank, when the size changed.
 * The terminal is taken to show what a new model holds, so nothing is drawn
 * until the program changes it. */
bool fit_model(int fd) {
    int width, height;
    if (!terminal_size(fd, &width, &height))
        return false;
    screen::buffer &m = state.model;
    if (m.cells != nullptr && m.width == width && m.height == height)
        return true;
    WORD attribute = m.cells != nullptr ? m.attribute : normal_attribute;
    CONSOLE_CURSOR_INFO cursor = m.cursor_info;
    free(state.shown);
    state.shown = nullptr;
    if (!screen::make(m, width, height, width, height))
        return false;
    size_t cells = static_cast<size_t>(width) * height;
    state.shown = static_cast<CHAR_INFO *>(calloc(cells, sizeof(CHAR_INFO)));
    if (state.shown == nullptr)
        return screen::release(m), false;
    memcpy(state.shown, m.cells, cells * sizeof(CHAR_INFO));
    m.attribute = attribute;
    if (cursor.dwSize != 0)
        m.cursor_info = cursor;
    state.shown_cursor = m.cursor_info;
    state.shown_scrolls = m.scrolls;
    return true;
}

/* ---- The keyboard ----------------------------------------------------------- */

void keep_typed(unsigned char byte) {
    if (state.typed_count < static_cast<int>(sizeof state.typed))
        state.typed[state.typed_count++] = byte;
}

/* Asks the terminal where its cursor is. Other input that arrives first is
 * kept for later reads. False when no answer came in time. */
bool ask_cursor(int fd, COORD *cursor) {
    struct termios saved, quiet;
    if (tcgetattr(fd, &saved) != 0)
        return false;
    quiet = saved;
    quiet.c_lflag &= ~(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &quiet);
    emit(fd, "\x1b[6n", 4);
    flush_out(fd);

    /* The answer: ESC [ row ; column R. */
    unsigned char answer[32 + 1]; /* room for a terminator */
    int length = 0;
    bool answered = false;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!answered) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        struct pollfd ready = {fd, POLLIN, 0};
        if (elapsed >= answer_timeout_ms || poll(&ready, 1, answer_timeout_ms - elapsed) <= 0)
            break;
        unsigned char byte;
        if (read(fd, &byte, 1) != 1)
            break;
        bool fits = (length == 0 && byte == 0x1B) || (length == 1 && byte == '[') ||
                    (length >= 2 && ((byte >= '0' && byte <= '9') || byte == ';' || byte == 'R'));
        if (!fits) {
            /* Not part of an answer: what was taken for one was typed. */
            for (int i = 0; i < length; ++i)
                keep_typed(answer[i]);
            length = 0;
            if (byte != 0x1B) {
                keep_typed(byte);
                continue;
            }
        }
        if (length < static_cast<int>(sizeof answer) - 1)
            answer[length++] = byte;
        if (byte == 'R') {
            answer[length] = 0;
            int row, column;
            answered = sscanf(reinterpret_cast<char *>(answer) + 2, "%d;%dR", &row, &column) == 2;
            if (answered) {
                cursor->X = static_cast<SHORT>(column - 1);
                cursor->Y = static_cast<SHORT>(row - 1);
            } else {
                for (int i = 0; i < length; ++i)
                    keep_typed(answer[i]);
                length = 0;
            }
        }
    }
    if (!answered)
        for (int i = 0; i < length; ++i)
            keep_typed(answer[i]);
    tcsetattr(fd, TCSANOW, &saved);
    return answered;
}

/* The next byte typed: one kept from a DSR query, or one read. */
bool next_byte(int fd, unsigned char *byte) {
    if (state.typed_count > 0) {
        *byte = state.typed[0];
        memmove(state.typed, state.typed + 1, static_cast<size_t>(--state.typed_count));
        return true;
    }
    return read(fd, byte, 1) == 1;
}

/* The next character typed as UTF-16 units, from its UTF-8 bytes. */
bool next_unit(int fd, WCHAR *unit) {
    if (state.next_unit != 0) {
        *unit = state.next_unit;
        state.next_unit = 0;
        return true;
    }
    unsigned char lead;
    if (!next_byte(fd, &lead))
        return false;
    /* The continuation bytes that the lead byte announces; -1 for a byte
     * that cannot lead. */
    int more = lead < 0x80   ? 0
               : lead < 0xC2 ? -1
               : lead < 0xE0 ? 1
               : lead < 0xF0 ? 2
               : lead < 0xF5 ? 3
                             : -1;
    if (more < 0) {
        *unit = replacement;
        return true;
    }
    uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        unsigned char next;
        if (!next_byte(fd, &next))
            return false;
        if ((next & 0xC0) != 0x80) {
            keep_typed(next);
            *unit = replacement;
            return true;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code == delete_key)
        code = backspace;
    if (code >= 0x10000) {
        code -= 0x10000;
        *unit = static_cast<WCHAR>(0xD800 + (code >> 10));
        state.next_unit = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    } else {
        *unit = static_cast<WCHAR>(code);
    }
    return true;
}

/* ---- The clock ---------------------------------------------------------------- */

/* Time since boot, suspend included where the host can tell. */
long long boot_nanoseconds() {
    struct timespec now;
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/* The output descriptor for a call on the screen: its handle's, with a
 * model that fits the terminal, or -1. */
int screen_fd(HANDLE console) {
    int fd = fd_of(console, device::output);
    return fd >= 0 && fit_model(fd) ? fd : -1;
}

/* A call that changes the model: change runs on it and what changed is
 * drawn, whatever change returned. */
template <typename Change> BOOL drawn(HANDLE console, Change change) {
    int fd = screen_fd(console);
    if (fd < 0)
        return FALSE;
    BOOL result = change(state.model);
    present(fd);
    return result;
}

} // namespace

/* ---- Devices and handles -------------------------------------------------- */

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES *, DWORD, DWORD,
                                     HANDLE) {
    device kind;
    if (name != nullptr && strcasecmp(name, "CONOUT$") == 0)
        kind = device::output;
    else if (name != nullptr && strcasecmp(name, "CONIN$") == 0)
        kind = device::input;
    else
        return INVALID_HANDLE_VALUE;
    int slot = 0;
    while (slot < handle_slots && state.handles[slot].kind != device::none)
        ++slot;
    if (slot == handle_slots)
        return INVALID_HANDLE_VALUE;
    /* The controlling terminal itself, never standard input or output; no
     * terminal, no console. */
    int fd = open(terminal_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    int width, height;
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    if (!terminal_size(fd, &width, &height)) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    state.handles[slot].fd = fd;
    state.handles[slot].kind = kind;
    return reinterpret_cast<HANDLE>(first_handle + 4 * static_cast<uintptr_t>(slot));
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
    int slot = slot_of(handle);
    if (slot < 0 || state.handles[slot].kind == device::none)
        return FALSE;
    close(state.handles[slot].fd);
    state.handles[slot].kind = device::none;
    return TRUE;
}

/* ---- Screen buffer state -------------------------------------------------- */

extern "C" BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console,
                                                  CONSOLE_SCREEN_BUFFER_INFO *info) {
    int fd = screen_fd(console);
    if (fd < 0)
        return FALSE;
    screen::buffer &m = state.model;
    COORD cursor;
    if (ask_cursor(fd, &cursor) && screen::inside(m, cursor.X, cursor.Y))
        m.cursor = cursor;
    info->dwSize = COORD{SHORT(m.width), SHORT(m.height)};
    info->dwCursorPosition = m.cursor;
    info->wAttributes = m.attribute;
    info->srWindow = m.window;
    info->dwMaximumWindowSize = info->dwSize;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
    return drawn(console, [&](screen::buffer &m) { return screen::set_cursor(m, position); });
}

extern "C" BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
    return drawn(console, [&](screen::buffer &m) {
        m.attribute = attribute;
        return TRUE;
    });
}

extern "C" BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO *info) {
    return drawn(console, [&](screen::buffer &m) { return screen::set_cursor_info(m, info); });
}

extern "C" BOOL WINAPI GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO *info) {
    if (screen_fd(console) < 0)
        return FALSE;
    *info = state.model.cursor_info;
    return TRUE;
}

/* ---- Fills and scrolling ---------------------------------------------------- */

extern "C" BOOL WINAPI FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length,
                                                   COORD start, LPDWORD written) {
    return drawn(console, [&](screen::buffer &m) {
        return screen::fill_characters(m, screen::from_narrow(character), length, start, written);
    });
}

extern "C" BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length,
                                                  COORD start, LPDWORD written) {
    return drawn(console, [&](screen::buffer &m) {
        return screen::fill_attributes(m, attribute, length, start, written);
    });
}

extern "C" BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT *scroll,
                                                  const SMALL_RECT *clip, COORD destination,
                                                  const CHAR_INFO *fill) {
    return drawn(console, [&](screen::buffer &m) {
        return screen::scroll(m, scroll, clip, destination, fill);
    });
}

/* ---- Block transfer --------------------------------------------------------- */

extern "C" BOOL WINAPI ReadConsoleOutputA(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    return screen_fd(console) >= 0 &&
           screen::read_cells(state.model, cells, size, origin, region, true);
}

extern "C" BOOL WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO *cells, COORD size,
                                          COORD origin, SMALL_RECT *region) {
    return screen_fd(console) >= 0 &&
           screen::read_cells(state.model, cells, size, origin, region, false);
}

extern "C" BOOL WINAPI WriteConsoleOutputA(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    return drawn(console, [&](screen::buffer &m) {
        return screen::write_cells(m, cells, size, origin, region, true);
    });
}

extern "C" BOOL WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO *cells, COORD size,
                                           COORD origin, SMALL_RECT *region) {
    return drawn(console, [&](screen::buffer &m) {
        return screen::write_cells(m, cells, size, origin, region, false);
    });
}

/* ---- Strings and input ------------------------------------------------------ */

extern "C" int WINAPI lstrlenA(LPCSTR text) {
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

extern "C" int WINAPI lstrlenW(LPCWSTR text) {
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

namespace {
template <typename Unit>
BOOL write_text(HANDLE console, LPCVOID text, DWORD length, LPDWORD written) {
    return drawn(console, [&](screen::buffer &m) {
        screen::write(m, static_cast<const Unit *>(text), length);
        if (written)
            *written = length;
        return TRUE;
    });
}
} // namespace

extern "C" BOOL WINAPI WriteConsoleA(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    return write_text<unsigned char>(console, text, length, written);
}

extern "C" BOOL WINAPI WriteConsoleW(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                                     LPVOID) {
    return write_text<WCHAR>(console, text, length, written);
}

extern "C" BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
    if (fd_of(console, device::output) >= 0) {
        *mode = output_mode;
        return TRUE;
    }
    int fd = fd_of(console, device::input);
    struct termios now;
    if (fd < 0 || tcgetattr(fd, &now) != 0)
        return FALSE;
    *mode = (now.c_lflag & ICANON ? ENABLE_LINE_INPUT : 0) |
            (now.c_lflag & ECHO ? ENABLE_ECHO_INPUT : 0) |
            (now.c_lflag & ISIG ? ENABLE_PROCESSED_INPUT : 0);
    return TRUE;
}

/* The three input flags over the terminal's settings from before the first
 * change: line input is canonical mode (off, each key arrives at once, Enter
 * as 13), echo is echo, processed input is the keys that signal. A mode
 * with the flags that the terminal started with gives its settings back
 * exactly. */
extern "C" BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
    int fd = fd_of(console, device::input);
    if (fd < 0)
        return FALSE;
    if (!state.have_baseline) {
        if (tcgetattr(fd, &state.baseline) != 0)
            return FALSE;
        state.have_baseline = true;
    }
    struct termios wanted = state.baseline;
    const tcflag_t baseline_lflag = state.baseline.c_lflag;
    if (mode & ENABLE_LINE_INPUT) {
        wanted.c_lflag |= ICANON;
        if (!(baseline_lflag & ICANON))
            wanted.c_iflag |= ICRNL;
    } else {
        wanted.c_lflag &= ~ICANON;
        wanted.c_iflag &= ~ICRNL;
        wanted.c_cc[VMIN] = 1;
        wanted.c_cc[VTIME] = 0;
    }
    if (mode & ENABLE_ECHO_INPUT)
        wanted.c_lflag |= ECHO;
    else
        wanted.c_lflag &= ~(ECHO | ECHONL);
    if (mode & ENABLE_PROCESSED_INPUT) {
        wanted.c_lflag |= ISIG;
    } else {
        wanted.c_lflag &= ~(ISIG | IEXTEN);
        wanted.c_iflag &= ~IXON;
    }
    return tcsetattr(fd, TCSANOW, &wanted) == 0;
}

extern "C" BOOL WINAPI FlushConsoleInputBuffer(HANDLE console) {
    int fd = fd_of(console, device::input);
    if (fd < 0)
        return FALSE;
    state.typed_count = 0;
    state.next_unit = 0;
    return tcflush(fd, TCIFLUSH) == 0;
}

extern "C" BOOL WINAPI ReadConsoleA(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    int fd = fd_of(console, device::input);
    unsigned char byte;
    if (fd < 0 || length < 1 || !next_byte(fd, &byte))
        return FALSE;
    *static_cast<CHAR *>(buffer) = static_cast<CHAR>(byte == delete_key ? backspace : byte);
    *read = 1;
    return TRUE;
}

extern "C" BOOL WINAPI ReadConsoleW(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read,
                                    LPVOID) {
    int fd = fd_of(console, device::input);
    WCHAR unit;
    if (fd < 0 || length < 1 || !next_unit(fd, &unit))
        return FALSE;
    *static_cast<WCHAR *>(buffer) = unit;
    *read = 1;
    return TRUE;
}

/* ---- Timing ----------------------------------------------------------------- */

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    frequency->QuadPart = counter_frequency;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count) {
    count->QuadPart = boot_nanoseconds() / nanoseconds_per_count;
    return TRUE;
}

extern "C" DWORD WINAPI GetTickCount(void) {
    return static_cast<DWORD>(boot_nanoseconds() / nanoseconds_per_millisecond);
}

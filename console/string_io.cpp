#include "internal.h"

namespace {

const int longest_input = 8;         /* keys read before the input ends by itself */
const unsigned carriage_return = 13; /* Enter: ends the input, never stored */
const DWORD raw_input = 0;           /* no line input, echo or processing: each key
                                        arrives at once, unshown and unchanged */

/* The last hidden input of each width, with its terminator. */
char narrow_input[longest_input + 1];
WCHAR wide_input[longest_input + 1];

const char narrow_line_end[] = "\r\n";
const WCHAR wide_line_end[] = {'\r', '\n', 0};

void write_text(const char *text) { con_write_string(text); }
void write_text(const WCHAR *text) { con_write_string_wide(text); }
BOOL read_key(HANDLE console, char *slot, DWORD *count) {
    return ReadConsoleA(console, slot, 1, count, nullptr);
}
BOOL read_key(HANDLE console, WCHAR *slot, DWORD *count) {
    return ReadConsoleW(console, slot, 1, count, nullptr);
}

/* Gives back the mode of a hidden read under way (con_hidden_read), on the
 * thread that Windows starts for the event, and lets the event go on: to
 * the next handler, and when there is none, to Windows's own, which ends
 * the process. */
BOOL WINAPI on_control_event(DWORD) {
    con_give_back();
    return FALSE;
}

/* Added when the library is loaded, before the program's own handlers:
 * Windows calls the handler added last first, so this one runs only for an
 * event that every handler of the program's let through, which ends the
 * process. A handler that keeps the process alive keeps the read hidden. */
struct control_guard {
    control_guard() { SetConsoleCtrlHandler(on_control_event, TRUE); }
} const guard;

/* Reads into buffer with the console in raw input mode, which is restored
 * afterwards. A key read that fails or stores nothing ends the input there,
 * so the result never carries characters of an earlier call. */
template <typename Char>
const Char *read_hidden(Char *buffer, const Char *prompt, const Char *line_end) {
    buffer[0] = 0;
    HANDLE console = con_open_device(con_input_device);
    if (console == INVALID_HANDLE_VALUE)
        return buffer;
    DWORD saved_mode;
    bool found = GetConsoleMode(console, &saved_mode) != 0;
    if (found) {
        con_hidden_read.found = saved_mode;
        con_hidden_read.held = 1;
    }
    if (found && !SetConsoleMode(console, raw_input)) {
        con_hidden_read.held = 0;
        found = false;
    }
    if (found) {
        write_text(prompt);
        FlushConsoleInputBuffer(console); /* keys typed before the prompt */
        int length = 0;
        while (length < longest_input) {
            DWORD count = 0;
            if (!read_key(console, &buffer[length], &count) || count != 1 ||
                static_cast<unsigned>(buffer[length]) == carriage_return)
                break;
            ++length;
        }
        buffer[length] = 0;
        write_text(line_end);
        con_hidden_read.held = 0;
        SetConsoleMode(console, saved_mode);
    }
    FlushConsoleInputBuffer(console); /* nothing typed now belongs to a later read */
    CloseHandle(console);
    return buffer;
}

} // namespace

con_read_record con_hidden_read;

void con_write_string(const char *text) {
    con_on_screen([text](HANDLE console) {
        DWORD written; /* a short write is not retried */
        WriteConsoleA(console, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
    });
}

void con_write_string_wide(const WCHAR *text) {
    con_on_screen([text](HANDLE console) {
        DWORD written;
        WriteConsoleW(console, text, static_cast<DWORD>(lstrlenW(text)), &written, nullptr);
    });
}

const char *con_read_hidden(const char *prompt) {
    return read_hidden(narrow_input, prompt, narrow_line_end);
}

const WCHAR *con_read_hidden_wide(const WCHAR *prompt) {
    return read_hidden(wide_input, prompt, wide_line_end);
}

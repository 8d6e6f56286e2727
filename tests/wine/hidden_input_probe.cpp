/* Driven by checks.py on a real console: reads two hidden inputs typed by
 * the test and reports them, with the console's input mode before and after,
 * to the file named by its argument. Standard output is expected to be a
 * file, to show that the library's own writes still reach the console.
 *
 * With "give_back" after the report's name it makes one hidden read, during
 * which another thread, 1 s after the prompt, calls con_give_back(); it
 * reports the input mode before the read, the one that the thread saw just
 * after its call, and the one after the read.
 *
 * With control after the report's name, it reads once, while a thread of its own
 * sends Ctrl+C twice: its own handler, added in main, keeps the process
 * alive after the first and lets the second through. A handler added before
 * the library's, which Windows calls after it, reports the input mode that
 * the process ends with. */
#include <cstdio>
#include <cstring>

#include "console.h"
#include "console_platform.h"

namespace {

DWORD input_mode() {
    HANDLE keyboard =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0xFFFFFFFF;
    GetConsoleMode(keyboard, &mode);
    CloseHandle(keyboard);
    return mode;
}

void report(FILE *out, const char *name, const char *text) {
    fprintf(out, "%s=", name);
    for (const char *c = text; *c; ++c)
        fprintf(out, "%02X", static_cast<unsigned char>(*c));
    fprintf(out, "\n");
}

DWORD mode_given_back = 0xFFFFFFFF;

DWORD WINAPI give_back_later(LPVOID) {
    Sleep(1000); /* the read waits for its keys by then */
    con_give_back();
    mode_given_back = input_mode();
    return 0;
}

int give_back_during_read(const char *path) {
    DWORD before = input_mode();
    HANDLE thread = CreateThread(nullptr, 0, give_back_later, nullptr, 0, nullptr);
    char read[9];
    strcpy(read, con_read_hidden("Given: "));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DWORD after = input_mode();
    FILE *out = fopen(path, "w");
    if (!out)
        return 2;
    report(out, "read", read);
    fprintf(out, "mode_before=%lu\nmode_given_back=%lu\nmode_after=%lu\n",
            static_cast<unsigned long>(before), static_cast<unsigned long>(mode_given_back),
            static_cast<unsigned long>(after));
    fclose(out);
    con_write_string("done");
    return 0;
}

FILE *control_report;
HANDLE control_keyboard;
volatile LONG host_calls;

DWORD mode_now() {
    DWORD mode = 0xFFFFFFFF;
    GetConsoleMode(control_keyboard, &mode);
    return mode;
}

void line(const char *name, unsigned long value) {
    if (control_report == nullptr)
        return;
    fprintf(control_report, "%s=%lu\n", name, value);
    fflush(control_report);
}

/* Called last: after the program's handler and the library's. */
BOOL WINAPI last_handler(DWORD) {
    line("mode_at_end", mode_now());
    return FALSE;
}

/* Before the library's own, which is added while it is loaded. */
__attribute__((constructor(101))) void add_last_handler() {
    SetConsoleCtrlHandler(last_handler, TRUE);
}

BOOL WINAPI hosts_handler(DWORD event) {
    LONG n = InterlockedIncrement(&host_calls);
    line(n == 1 ? "host_first_mode" : "host_second_mode", mode_now());
    line("event", event);
    return n == 1; /* the first keeps the process alive */
}

DWORD WINAPI send_events(LPVOID) {
    for (int tries = 0; tries < 500 && mode_now() != 0; ++tries)
        Sleep(20); /* until the read has the console raw */
    line("sent", GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    Sleep(500);
    line("mode_after_first", mode_now());
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(5000);
    line("alive", 1);
    return 0;
}

int control(const char *path) {
    control_report = fopen(path, "w");
    if (control_report == nullptr)
        return 2;
    control_keyboard =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    line("mode_before", mode_now());
    SetConsoleCtrlHandler(hosts_handler, TRUE);
    CreateThread(nullptr, 0, send_events, nullptr, 0, nullptr);
    con_read_hidden("PIN: ");
    line("read_ended", 1);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[2], "give_back") == 0)
        return give_back_during_read(argv[1]);
    if (argc == 3 && strcmp(argv[2], "control") == 0)
        return control(argv[1]);
    if (argc != 2)
        return 2;
    printf("on standard output");
    fflush(stdout);
    con_write_string("on the console|");

    DWORD before = input_mode();
    char first[9], second[9];
    strcpy(first, con_read_hidden("First: "));
    strcpy(second, con_read_hidden("Second: "));
    DWORD after = input_mode();

    FILE *out = fopen(argv[1], "w");
    if (!out)
        return 2;
    report(out, "first", first);
    report(out, "second", second);
    fprintf(out, "mode_before=%lu\nmode_after=%lu\n", static_cast<unsigned long>(before),
            static_cast<unsigned long>(after));
    fclose(out);
    con_write_string("done");
    return 0;
}

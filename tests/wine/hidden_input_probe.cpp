/* Driven by checks.py on a real console: reads two hidden inputs typed by
 * the test and reports them, with the console's input mode before and after,
 * to the file named by its argument. Standard output is expected to be a
 * file, to show that the library's own writes still reach the console. */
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

} // namespace

int main(int argc, char **argv) {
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

/* A program as Visual Studio users build one: compiled for the MSVC target,
 * linked by Microsoft's kind of linker against console.lib, or against the
 * static library, with none of MinGW's headers, libraries or runtime. It
 * takes the library's header, and declares the little it calls of the
 * system itself. Exit status 0 and "consumer: ok" when the console holds
 * what it wrote. */
#include "console.h"

#define IMPORT __declspec(dllimport)

IMPORT void *__stdcall GetStdHandle(unsigned long which);
IMPORT int __stdcall WriteFile(void *file, const void *bytes, unsigned long length,
                               unsigned long *written, void *overlapped);
IMPORT void __stdcall ExitProcess(unsigned int status);

static void say(const char *text, unsigned long length) {
    const unsigned long standard_output = (unsigned long)-11;
    unsigned long written;
    WriteFile(GetStdHandle(standard_output), text, length, &written, 0);
}

void start(void) {
    static const char ok[] = "consumer: ok\n", wrong[] = "consumer: the cells differ\n";
    con_cell cells[3] = {{0, 0}, {0, 0}, {0, 0}};
    int i, same;
    con_goto(5, 3);
    con_set_attribute(0x1E);
    con_write_string("dll");
    same = con_read_block(5, 3, 7, 3, cells);
    for (i = 0; i < 3; ++i)
        same = same && cells[i].character == "dll"[i] && cells[i].attribute == 0x1E;
    if (same)
        say(ok, sizeof ok - 1);
    else
        say(wrong, sizeof wrong - 1);
    ExitProcess(same ? 0 : 1);
}

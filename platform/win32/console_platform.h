/* The console platform on Windows: the system's own console and timing
 * functions, as the MinGW-w64 headers declare them. The host build puts the
 * simulated console's header of the same name in this one's place. */
#ifndef CONSOLE_PLATFORM_H
#define CONSOLE_PLATFORM_H

#include <windows.h>

/* The screen-buffer state for a caller that reads everything but the
 * cursor's place. Windows gives the whole record at no extra cost. */
static inline BOOL con_peek_screen_info(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info) {
    return GetConsoleScreenBufferInfo(console, info);
}

/* What the library changed of the console, given back now: Windows keeps
 * no handle or setting of the library's between calls, so that is the
 * input mode of a hidden read under way, read_mode, which a handle of its
 * own sets back; null for none. The read's own handle may be in use on
 * another thread, and is not touched. */
static inline void con_give_back_console(const DWORD *read_mode) {
    if (read_mode == NULL)
        return;
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (input == INVALID_HANDLE_VALUE)
        return;
    SetConsoleMode(input, *read_mode);
    CloseHandle(input);
}

#endif

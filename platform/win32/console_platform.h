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

#endif

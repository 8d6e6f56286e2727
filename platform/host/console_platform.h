/* The console platform on hosts that are not Windows: the subset of the
 * Windows console and timing interface that the library and the uptime report
 * call, with the same names and record layouts. Two platforms implement it:
 * the process's own terminal (platform/terminal), and an in-memory simulated
 * console with test controls (platform/sim).
 *
 * Only what the callers rely on is declared. Integer widths are those of the
 * 32-bit platform: WORD and SHORT are 16 bits, DWORD and LONG 32 bits, WCHAR a
 * 16-bit unit whatever the host's wchar_t is. Not installed: a program that
 * uses the library sees only console.h. */
#ifndef CONSOLE_PLATFORM_H
#define CONSOLE_PLATFORM_H

#include <stdint.h>

#include "console.h" /* CHAR_INFO */

/* The library is linked into programs of every kind, so on these hosts the
 * Windows functions are its own under con_ names: no program's function of
 * a Windows name clashes with them. */
#define CreateFileA con_CreateFileA
#define CloseHandle con_CloseHandle
#define GetConsoleScreenBufferInfo con_GetConsoleScreenBufferInfo
#define SetConsoleCursorPosition con_SetConsoleCursorPosition
#define SetConsoleTextAttribute con_SetConsoleTextAttribute
#define SetConsoleCursorInfo con_SetConsoleCursorInfo
#define GetConsoleCursorInfo con_GetConsoleCursorInfo
#define FillConsoleOutputCharacterA con_FillConsoleOutputCharacterA
#define FillConsoleOutputAttribute con_FillConsoleOutputAttribute
#define ScrollConsoleScreenBufferA con_ScrollConsoleScreenBufferA
#define ReadConsoleOutputA con_ReadConsoleOutputA
#define ReadConsoleOutputW con_ReadConsoleOutputW
#define WriteConsoleOutputA con_WriteConsoleOutputA
#define WriteConsoleOutputW con_WriteConsoleOutputW
#define lstrlenA con_lstrlenA
#define lstrlenW con_lstrlenW
#define WriteConsoleA con_WriteConsoleA
#define WriteConsoleW con_WriteConsoleW
#define GetConsoleMode con_GetConsoleMode
#define SetConsoleMode con_SetConsoleMode
#define FlushConsoleInputBuffer con_FlushConsoleInputBuffer
#define ReadConsoleA con_ReadConsoleA
#define ReadConsoleW con_ReadConsoleW
#define SetConsoleCtrlHandler con_SetConsoleCtrlHandler
#define QueryPerformanceFrequency con_QueryPerformanceFrequency
#define QueryPerformanceCounter con_QueryPerformanceCounter
#define GetTickCount con_GetTickCount

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI

typedef char CHAR;
typedef uint16_t WCHAR;
typedef uint16_t WORD;
typedef int BOOL;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef void *HANDLE;
typedef DWORD *LPDWORD;
typedef const CHAR *LPCSTR;
typedef const WCHAR *LPCWSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;

#define TRUE 1
#define FALSE 0

/* What CreateFileA returns when the device cannot be opened. */
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* Access, sharing and creation arguments of CreateFileA. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define OPEN_EXISTING 3u

/* Console input mode flags; a mode of 0 clears all of them. */
#define ENABLE_PROCESSED_INPUT 0x1u
#define ENABLE_LINE_INPUT 0x2u
#define ENABLE_ECHO_INPUT 0x4u

/* A cell position: column, then row, 0-based from the buffer's top left. */
typedef struct _COORD {
    SHORT X;
    SHORT Y;
} COORD;

/* A rectangle of cells; Right and Bottom lie inside it. */
typedef struct _SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO;

typedef struct _CONSOLE_CURSOR_INFO {
    DWORD dwSize;
    BOOL bVisible;
} CONSOLE_CURSOR_INFO;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES;

/* The halves in the order of the host's own 64-bit integers, so that
 * LowPart is the low half of QuadPart on either byte order. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define CON_HALVES                                                                                 \
    LONG HighPart;                                                                                 \
    DWORD LowPart;
#else
#define CON_HALVES                                                                                 \
    DWORD LowPart;                                                                                 \
    LONG HighPart;
#endif
typedef union _LARGE_INTEGER {
    struct {
        CON_HALVES
    };
    struct {
        CON_HALVES
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;
#undef CON_HALVES

/* Devices and handles. */
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security,
                          DWORD creation, DWORD flags, HANDLE template_file);
BOOL WINAPI CloseHandle(HANDLE handle);

/* Screen buffer state. */
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info);
/* The same for a caller that reads everything but the cursor's place, which
 * may then be stale: a terminal need not be asked where its cursor is. */
BOOL WINAPI con_peek_screen_info(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO *info);
BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position);
BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute);
BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO *info);
BOOL WINAPI GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO *info);

/* Fills and scrolling. */
BOOL WINAPI FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length, COORD start,
                                        LPDWORD written);
BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length, COORD start,
                                       LPDWORD written);
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT *scroll,
                                       const SMALL_RECT *clip, COORD destination,
                                       const CHAR_INFO *fill);

/* Block transfer. */
BOOL WINAPI ReadConsoleOutputA(HANDLE console, CHAR_INFO *cells, COORD size, COORD origin,
                               SMALL_RECT *region);
BOOL WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO *cells, COORD size, COORD origin,
                               SMALL_RECT *region);
BOOL WINAPI WriteConsoleOutputA(HANDLE console, const CHAR_INFO *cells, COORD size, COORD origin,
                                SMALL_RECT *region);
BOOL WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO *cells, COORD size, COORD origin,
                                SMALL_RECT *region);

/* Strings and input. */
int WINAPI lstrlenA(LPCSTR text);
int WINAPI lstrlenW(LPCWSTR text);
BOOL WINAPI WriteConsoleA(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                          LPVOID reserved);
BOOL WINAPI WriteConsoleW(HANDLE console, LPCVOID text, DWORD length, LPDWORD written,
                          LPVOID reserved);
BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode);
BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode);
BOOL WINAPI FlushConsoleInputBuffer(HANDLE console);
BOOL WINAPI ReadConsoleA(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read, LPVOID control);
BOOL WINAPI ReadConsoleW(HANDLE console, LPVOID buffer, DWORD length, LPDWORD read, LPVOID control);

/* Not a Windows function: gives back now what the platform changed of the
 * console, where it still stands as the platform set it (read_mode, the
 * input mode that a hidden read under way found, or null, is for a
 * platform that keeps no record of its own). Async-signal-safe, and safe
 * from any thread and more than once; the next call takes the console
 * again. */
void WINAPI con_give_back_console(const DWORD *read_mode);

/* Control events: Windows calls the handlers added, the last added first,
 * until one returns TRUE; when none does, its own ends the process. */
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6
typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD event);
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

/* Timing. */
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count);
DWORD WINAPI GetTickCount(void);

#ifdef __cplusplus
}
#endif

#endif

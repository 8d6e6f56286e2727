/* Test controls of the simulated console: its screen, its time source, its
 * keyboard, switches that make platform calls fail, and counts of calls and
 * open handles. The state is one console for the whole process; reset() makes
 * a fresh one. */
#ifndef SIM_H
#define SIM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "console_platform.h"

namespace sim {

/* Every platform function of the simulated console. */
enum class call {
    CreateFileA,
    CloseHandle,
    GetConsoleScreenBufferInfo,
    SetConsoleCursorPosition,
    SetConsoleTextAttribute,
    SetConsoleCursorInfo,
    GetConsoleCursorInfo,
    FillConsoleOutputCharacterA,
    FillConsoleOutputAttribute,
    ScrollConsoleScreenBufferA,
    ReadConsoleOutputA,
    ReadConsoleOutputW,
    WriteConsoleOutputA,
    WriteConsoleOutputW,
    lstrlenA,
    lstrlenW,
    WriteConsoleA,
    WriteConsoleW,
    GetConsoleMode,
    SetConsoleMode,
    FlushConsoleInputBuffer,
    ReadConsoleA,
    ReadConsoleW,
    con_give_back_console,
    /* The clock's functions come last: console_calls() counts those before. */
    QueryPerformanceFrequency,
    QueryPerformanceCounter,
    GetTickCount,
    count_
};

/* A fresh console of the given size, every cell a space in attribute 7, the
 * window showing the top-left of the buffer (as much of 80 x 25 as fits),
 * cursor at (0, 0), normal cursor, input mode 7, nothing typed; the clock has
 * a 10 MHz counter at 0 and tick count 0. All switches off, all counts zero. */
void reset(int width = 80, int height = 25);

/* Gives back every allocation the console holds, the cells among them, so
 * that a run that began with reset ends holding nothing. Only reset may
 * follow. */
void release();

/* ---- Screen ------------------------------------------------------------- */
int width();
int height();
void set_window(SMALL_RECT window);
SMALL_RECT window();
void set_cursor(int x, int y);
COORD cursor();
void set_attribute(WORD attribute);
WORD attribute();
CONSOLE_CURSOR_INFO cursor_info();
void set_cursor_info(CONSOLE_CURSOR_INFO info);

CHAR_INFO cell(int x, int y);
/* The whole buffer, width() x height() cells row by row, valid until the
 * next reset. */
const CHAR_INFO *cells();
void set_cell(int x, int y, WCHAR character, WORD attribute);

/* ---- Keyboard ----------------------------------------------------------- */
/* Keys already waiting in the input buffer: a flush throws them away. */
void type_ahead(const std::u16string &keys);
/* Keys that arrive one by one while a read waits for them. */
void type_during_read(const std::u16string &keys);
/* Keys not yet taken by a read, waiting or still to arrive. */
std::u16string untaken_keys();
DWORD input_mode();
void set_input_mode(DWORD mode);
/* Modes set with SetConsoleMode, in order. */
const std::vector<DWORD> &modes_set();
/* The read of key number n (0-based, counted over the whole test) succeeds
 * but stores nothing and reports 0 characters read. */
void store_nothing_on_read(int n);
/* Runs before the read of key number n, as another thread or a signal
 * handler would during the read; null for none. */
void before_read(int n, void (*hook)());

/* ---- Control events ----------------------------------------------------- */
/* When a read asks for key number n (0-based, counted over the whole test),
 * the event comes first: the handlers added with SetConsoleCtrlHandler are
 * called, the last added first, until one returns TRUE. When none does,
 * the process would end there, and the read fails. The handlers are the
 * process's, not the console's: reset keeps them, and a test removes those
 * it added. */
void control_event_during_read(int n, DWORD event);
struct event_outcome {
    DWORD event;
    bool handled;     /* a handler returned TRUE: the process goes on */
    DWORD input_mode; /* after the handlers: the mode the process ends with, if it ends */
};
/* Every event delivered since reset, in order. */
const std::vector<event_outcome> &events_delivered();

/* ---- Clock -------------------------------------------------------------- */
/* A frequency of 0 means the platform has no performance counter. */
void set_frequency(long long ticks_per_second);
void set_counter(long long value);
void set_ticks(DWORD milliseconds);

/* ---- Faults and counts -------------------------------------------------- */
/* Makes every later call of f fail, as the platform reports failure. */
void refuse(call f, bool on = true);
/* Makes CreateFileA of the named device fail. */
void refuse_open(const char *device, bool on = true);
int calls(call f);
/* Every call since reset, in order. */
const std::vector<call> &call_log();
/* Calls of every console function, the clock not counted. */
int console_calls();
int open_handles();

/* What the last CreateFileA was given. */
struct open_arguments {
    std::string name;
    DWORD access, share, creation, flags;
    bool has_security;
    SECURITY_ATTRIBUTES security;
    HANDLE template_file;
};
const open_arguments &last_open();

/* ---- Standard output as the console -------------------------------------- */
/* While one exists, bytes written to file descriptor 1 are written to the
 * screen as the console writes text, at the cursor in the current attribute,
 * as soon as the next platform call is made: text still in a stdio buffer at
 * a cursor move lands wherever the cursor is when it is flushed. */
class stdout_on_console {
  public:
    stdout_on_console();
    ~stdout_on_console();
    stdout_on_console(const stdout_on_console &) = delete;
    stdout_on_console &operator=(const stdout_on_console &) = delete;

  private:
    int saved_stdout_ = -1;
};

} // namespace sim

#endif

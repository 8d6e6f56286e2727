/* What the library's own sources share; not part of its interface. */
#ifndef CONSOLE_INTERNAL_H
#define CONSOLE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <type_traits>

#include "console.h"
#include "console_platform.h"

/* The console's device names, held once for every operation. */
extern const char con_output_device[]; /* the active screen buffer */
extern const char con_input_device[];  /* the keyboard input */

/* Opens a console device for reading and writing, for one operation, which
 * closes the handle before it returns. INVALID_HANDLE_VALUE when the process
 * has no console. */
HANDLE con_open_device(const char *name);

/* Queries the screen-buffer information through a handle of its own. Nonzero
 * when *info was filled. */
int con_get_screen_info(CONSOLE_SCREEN_BUFFER_INFO *info);

/* The frame of every operation on the screen buffer: opens it, runs work on
 * the handle, and closes the handle whatever work did. Without a console work
 * is not run. The result is work's, or 0 when it was not run or has none. */
template <typename Work> int con_on_screen(Work work) {
    HANDLE console = con_open_device(con_output_device);
    if (console == INVALID_HANDLE_VALUE)
        return 0;
    int result = 0;
    if constexpr (std::is_void_v<decltype(work(console))>)
        work(console);
    else
        result = work(console);
    CloseHandle(console);
    return result;
}

/* What an operation reads of the screen-buffer state. The cursor's place
 * may cost the platform a question to a terminal and the wait for its
 * answer; every other field is at hand. */
enum class con_reads { all, all_but_cursor };

/* The same frame for operations that start from the screen-buffer state:
 * work runs only when the query succeeds, with the one record it filled. The
 * result is work's, or 0 when it was not run or has none. With
 * con_reads::all_but_cursor the record's cursor may be stale. */
template <con_reads reads = con_reads::all, typename Work> int con_on_screen_state(Work work) {
    return con_on_screen([&work](HANDLE console) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        BOOL queried = reads == con_reads::all ? GetConsoleScreenBufferInfo(console, &info)
                                               : con_peek_screen_info(console, &info);
        if (!queried)
            return 0;
        if constexpr (std::is_void_v<decltype(work(console, info))>) {
            work(console, info);
            return 0;
        } else {
            return static_cast<int>(work(console, info));
        }
    });
}

/* Blanks count cells from start on, carried over row ends by the console,
 * with spaces in the given attribute: a character fill, then an attribute
 * fill, made even when the first was refused. */
void con_blank_run(HANDLE console, WORD attribute, DWORD count, COORD start);

/* The input mode that a hidden read found, while the read may have the
 * console in its own mode: what con_give_back gives back. The read sets
 * found before held, and clears held before it sets found again, so that
 * a call from another thread or a signal handler never gives back a mode
 * that no read changed. */
struct con_read_record {
    std::atomic<DWORD> found{0};
    std::atomic<int> held{0};
};
extern con_read_record con_hidden_read;

/* The heap for temporary cells: malloc and free, or a test's stand-ins. */
void *con_allocate(size_t bytes);
void con_release(void *memory);

/* A 1-based console coordinate as the platform's 0-based 16-bit value. The
 * subtraction is done unsigned so that no argument can overflow, and the
 * result keeps the low 16 bits: out-of-range positions reach the platform,
 * which refuses them. */
inline SHORT con_platform_coordinate(int position) {
    return static_cast<SHORT>(static_cast<WORD>(static_cast<unsigned>(position) - 1u));
}

/* A platform value cut to 16 bits, as the platform's signed coordinates and
 * rectangle edges are. */
inline SHORT con_short(long long value) { return static_cast<SHORT>(static_cast<WORD>(value)); }

/* A block's edge for the platform's 16-bit rectangle. An edge beyond that
 * range is held at its end, not cut: cut, a block far beyond the buffer
 * would wrap round onto cells that the caller never named. Every buffer
 * lies inside the range, so which of its cells a block covers, and where
 * each lands in the caller's array, does not change. */
inline SHORT con_edge(long long value) {
    return static_cast<SHORT>(value < INT16_MIN   ? INT16_MIN
                              : value > INT16_MAX ? INT16_MAX
                                                  : value);
}

/* The character of a record of the narrow platform calls, which they keep
 * in the first byte of the character field. */
inline uint8_t con_narrow_character(const CHAR_INFO &record) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint8_t>(record.Char.UnicodeChar >> 8);
#else
    return static_cast<uint8_t>(record.Char.UnicodeChar);
#endif
}

#endif

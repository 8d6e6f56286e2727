/* What the rooms of the terminal platform share: its one state record and
 * the functions that one room gives the others. Not part of any interface.
 *
 *   console.cpp   the console functions: handles, and each call's frame
 *   draw.cpp      the model of the screen drawn on the terminal
 *   keyboard.cpp  the terminal's settings, its answers and the keys
 *   clock.cpp     the timing functions
 *   scanner.cpp, widths.cpp  the byte-level pieces (bytes.h) */
#ifndef TERMINAL_H
#define TERMINAL_H

#include <stddef.h>
#include <termios.h>

#include "bytes.h"
#include "console_platform.h"
#include "screen.h"

namespace con {
namespace terminal {

enum class device { none, output, input };

/* Whether the terminal answers a request for its cursor. */
enum class replies { untried, cursor, none };

struct state_record {
    /* ---- Handles: console.cpp ---- */
    struct {
        int fd;
        device kind;
    } handles[16];

    /* ---- Drawing: draw.cpp ---- */
    screen::buffer model; /* its set flags: cells this process has set */
    /* What the terminal shows of each cell, as drawn: the unit sent (or '?')
     * and the attribute's drawn bits. A unit of 0, never sent, is a cell
     * whose content the platform does not know. */
    CHAR_INFO *shown;
    bool cells_changed; /* a call may have changed cells since the last drawing */
    CONSOLE_CURSOR_INFO shown_cursor;
    unsigned long shown_scrolls;
    int at_x, at_y; /* the terminal's cursor, for drawing; -1 when not known */
    bool wrap_held; /* it stands in the last column, its wrap not yet made */
    WORD pen;       /* the terminal's rendition, as an attribute's drawn bits */
    bool pen_known;
    bool cursor_known; /* the model's cursor is where the terminal's is */
    char out[4096];    /* bytes due to the terminal */
    int out_fd;        /* where they go: the descriptor of the call at work */
    size_t out_length;
    unsigned long long sent; /* bytes this platform wrote to the terminal */

    /* ---- The keyboard and answers: keyboard.cpp ---- */
    replies replies_to_asks;
    unsigned char typed[64]; /* keys read while waiting for answers */
    int typed_count;
    key_decoder keys;
    decoded pending; /* characters decoded and not yet read */
    int pending_first;
    WCHAR next_unit; /* the second unit of a character beyond the BMP */
    bool have_baseline;
    struct termios baseline; /* the terminal's settings before any mode was set */
};

extern state_record state;

/* draw.cpp */
void emit(const char *bytes, size_t length);
void flush_out(int fd);
void present(int fd);    /* draws what changed, and puts cursor and colours in place */
void forget_screen();    /* a new model: nothing on the terminal is known */
void catch_up_scrolls(); /* shows the model's scrolls by output, due before any other move */
/* Moves rows top to bottom by rows (down when positive) with the terminal's
 * own scroll margins, which then take the whole screen again. */
void scroll_rows(int top, int bottom, int rows);

/* keyboard.cpp */
bool ask_cursor(int fd, COORD *cursor); /* false when no answer came */
bool next_character(int fd, uint32_t *code);
void forget_typed();
BOOL set_input_mode(int fd, DWORD mode);

} // namespace terminal
} // namespace con

#endif

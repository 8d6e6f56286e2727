/* What the rooms of the terminal platform share: its one state record and
 * the functions that one room gives the others. Not part of any interface.
 *
 *   console.cpp   the console functions: handles, and each call's frame
 *   draw.cpp      the model of the screen drawn on the terminal
 *   keyboard.cpp  the terminal's settings, its answers and the keys
 *   signals.cpp   the terminal given back at the end and on signals
 *   clock.cpp     the timing functions
 *   scanner.cpp, widths.cpp, terminfo.cpp  the byte-level pieces (bytes.h) */
#ifndef TERMINAL_H
#define TERMINAL_H

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include "bytes.h"
#include "console_platform.h"
#include "screen.h"

namespace con {
namespace terminal {

enum class device { none, output, input };

/* What drawing changed of the terminal's look, which signals.cpp gives back. */
enum look_bits {
    look_rendition = 1,     /* a rendition other than the default */
    look_cursor_hidden = 2, /* the cursor hidden */
    look_cursor_shape = 4   /* a cursor shape other than the terminal's own */
};

/* Whether the terminal answers a request for its cursor. */
enum class replies { untried, cursor, none };

struct state_record {
    /* ---- Handles: console.cpp ---- */
    device handles[16]; /* each slot's kind; none for a free slot */
    /* The controlling terminal, kept open from the first call on; every
     * handle is this descriptor. */
    bool tty_kept;
    int tty;
    /* Whether the current call has looked for output of others since it
     * began: done once a call, when it first needs the terminal's cursor. */
    bool others_seen;

    /* ---- Drawing: draw.cpp ---- */
    screen::buffer model; /* its set flags: cells this process has set */
    /* What the terminal shows of each cell, as drawn: the unit sent (or '?')
     * and the attribute's drawn bits. A unit of 0, never sent, is a cell
     * whose content the platform does not know. */
    CHAR_INFO *shown;
    bool cells_changed; /* a call may have changed cells since the last drawing */
    bool look_known;    /* the cursor's look below is what the terminal shows */
    bool shown_visible; /* the cursor shown */
    bool shown_block;   /* the last shape sent is the block, not the terminal's own */
    unsigned long shown_scrolls;
    int at_x, at_y; /* the terminal's cursor, for drawing; -1 when not known */
    bool wrap_held; /* it stands in the last column, its wrap not yet made */
    WORD pen;       /* the terminal's rendition, as an attribute's drawn bits */
    bool pen_known;
    bool cursor_known; /* the model's cursor is where the terminal's is */
    /* No absolute row is known: at_y is the model's row that the terminal's
     * cursor row stands for, and moves are relative to it. */
    bool rows_relative;
    char out[4096]; /* bytes due to the terminal */
    int out_fd;     /* where they go: the descriptor of the call at work */
    size_t out_length;
    unsigned long long sent; /* bytes this platform wrote to the terminal */
    /* look_bits of what the terminal shows, as of the last write; read by
     * the handlers and at exit. */
    volatile sig_atomic_t look_changed;

    /* ---- The keyboard and answers: keyboard.cpp ---- */
    replies replies_to_asks;
    answer_scanner scanner;  /* what has come of the answers */
    int answers_due;         /* the requests whose answers have not come */
    long long answers_until; /* when those are no longer awaited, in ms */
    bool reported;           /* the cursor's report came, with: */
    long report_row, report_column;
    struct termios before_answers; /* the settings once no answer is due */
    unsigned char typed[64];       /* keys read while waiting for answers */
    int typed_count;
    key_decoder keys;
    decoded pending; /* characters decoded and not yet read */
    int pending_first;
    WCHAR next_unit; /* the second unit of a character beyond the BMP */
    bool have_baseline;
    struct termios baseline; /* the terminal's settings before any change */
    /* The settings that the platform set, and whether they are other than
     * the baseline: changed with the signals held, read by the handlers. */
    struct termios settings_now;
    volatile sig_atomic_t settings_changed;

    /* ---- The terminal given back: signals.cpp ---- */
    /* Set by a handler when a stop has ended; console.cpp draws again and
     * clears it. */
    volatile sig_atomic_t continued;
};

extern state_record state;
extern const char terminal_path[]; /* the controlling terminal */

/* console.cpp */
/* Every console function runs as one step, none beside another; a read
 * that waits for a key lets others run while it waits. */
void lock_calls();
void unlock_calls();
/* Before the terminal's cursor is relied on in a call: where the process
 * wrote something since the last look that this platform did not, the
 * terminal's cursor is no longer known, nor the model's to be the
 * terminal's. */
void see_others();
/* After a stop, with the process in the foreground again: nothing that the
 * terminal shows is known, and every cell this process set is drawn again
 * with its cursor, colours and shape, at once when draw_now. */
void after_stop(int fd, bool draw_now);

/* draw.cpp */
void emit(const char *bytes, size_t length);
void flush_out(int fd);
void present(int fd);    /* draws what changed, and puts cursor and colours in place */
void forget_screen();    /* a new model: nothing on the terminal is known */
void forget_shown();     /* after a stop: no cell, cursor or rendition known */
void catch_up_scrolls(); /* shows the model's scrolls by output, due before any other move */
/* Moves rows top to bottom by rows (down when positive) with the terminal's
 * own scroll margins, which then take the whole screen again. */
void scroll_rows(int top, int bottom, int rows);

/* keyboard.cpp */
bool ask_cursor(int fd, COORD *cursor); /* false when no answer came */
bool next_character(int fd, uint32_t *code);
/* Answers still due or keys kept, for the end of the process. */
bool input_left();
/* At the end, in the foreground: the answers still due are awaited until
 * their time is up and dropped, and the keys typed and never read go back
 * into the terminal's input, for whatever reads next. */
void end_input(int fd);
void forget_typed();
BOOL set_input_mode(int fd, DWORD mode);

/* signals.cpp */
/* The handlers and the exit hook that give the terminal back; installed
 * once, before the platform first changes the terminal. */
void guard_terminal();
/* The signals that end the process, and TSTP, held while the settings and
 * their record change together; released as they were. */
void hold_signals(sigset_t *saved);
void release_signals(const sigset_t *saved);

} // namespace terminal
} // namespace con

#endif

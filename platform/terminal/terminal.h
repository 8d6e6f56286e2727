/* What the rooms of the terminal platform share: its one state record and
 * the functions that one room gives the others. Not part of any interface.
 *
 *   console.cpp   the console functions: handles, and each call's frame
 *   draw.cpp      the model of the screen drawn on the terminal
 *   keyboard.cpp  the terminal's settings, its answers and the keys
 *   process.cpp   the process's side: which process changed what, what it
 *                 found, the lock, a fork, the family's shared record, and
 *                 the terminal given back at the end and on request
 *   signals.cpp   the terminal given back on signals
 *   text.cpp      the locale's characters: text, keys and cells in the
 *                 narrow set, and the bytes sent for a unit
 *   clock.cpp     the timing functions
 *   scanner.cpp, widths.cpp, terminfo.cpp  the byte-level pieces (bytes.h) */
#ifndef TERMINAL_H
#define TERMINAL_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>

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

/* Whether the terminal answers a request for its cursor, and the request
 * for its attributes behind it. */
enum class replies { untried, cursor, cursor_only, none };

/* Terminal settings that a signal handler reads while another thread may
 * be writing them: a sequence count, odd while a write is under way, around
 * words that are each atomic, so that a reader never takes a record half
 * written. One writer at a time: the console functions' lock. Only in
 * static storage, whose zeros are its start. */
class shared_settings {
  public:
    void store(const struct termios &settings);
    /* False when no whole record could be read meanwhile. */
    bool load(struct termios *settings) const;

  private:
    static const size_t words = (sizeof(struct termios) + 3) / 4;
    std::atomic<unsigned> sequence{0};
    std::atomic<uint32_t> word[words]{};
};
/* What the signal handlers read is atomic, in words of 32 bits, which
 * every architecture of the platform loads and stores whole without a
 * lock: a flag is int-wide, as a one-byte atomic may take a lock or a
 * library's call (riscv64), and no 64-bit atomic is used (on ARMv5 one
 * takes a lock in libatomic). */
typedef std::atomic<int> shared_flag;
static_assert(ATOMIC_INT_LOCK_FREE > 0 && sizeof(std::atomic<int>) == sizeof(int) &&
                  sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "the signal handlers read these");

struct state_record {
    /* ---- Handles: console.cpp ---- */
    device handles[16]; /* each slot's kind; none for a free slot */
    /* The controlling terminal, kept open from the first call on, at a
     * descriptor above standard error; every handle is this descriptor.
     * Set under the lock; read by the handlers and at the end through
     * held_terminal(). */
    shared_flag tty_kept{false};
    std::atomic<int> tty{-1};
    /* The process's group as a call last saw it, 0 before the first: a
     * process changes its group only by setsid() or setpgid() of its own,
     * so the group is looked at again only after a fork, after a continue,
     * and where another group has the terminal's foreground. */
    pid_t seen_group;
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
    /* The model may hold units beyond ASCII, and so of ambiguous width,
     * whose width the locale decides: set by the calls that may put one in
     * it (console.cpp), which alone make the platform read the locale. */
    bool beyond_ascii;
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
    /* Set by flush_out while it waits in write(), and the count of its
     * writes that returned; read at the end, which waits for the lock of
     * the calls only while the writes of its holder go on. */
    shared_flag writing{false};
    std::atomic<unsigned> writes_done{0};
    /* look_bits of what the terminal shows, as of the last write; read by
     * the handlers and at exit, cleared by what gives them back. */
    std::atomic<int> look_changed{0};
    /* The look that giving back returns to: the terminal's own, or in a
     * child of fork() the look that its parent had drawn when it forked.
     * Set at the start and in the child (inherit_look), and its rendition's
     * bytes before the first change (note_change); read by the handlers. */
    bool base_hidden;  /* the cursor hidden */
    bool base_block;   /* the block shape */
    bool base_colours; /* base_pen below; the default rendition otherwise */
    WORD base_pen;
    char base_rendition[40]; /* SGR to the base rendition, NUL-terminated */

    /* ---- The keyboard and answers: keyboard.cpp ---- */
    replies replies_to_asks;
    /* While a request waits for its answers: until when, and whether the
     * attributes were asked too; 0 otherwise. Read at the process's end
     * when it comes from inside that wait. */
    std::atomic<uint32_t> asking_until{0}; /* the low 32 bits of a monotonic millisecond count */
    shared_flag asking_attributes{false};
    /* A read waits for a key with the lock let go: set and cleared around
     * its wait, read by the fork hook. */
    shared_flag reading{false};
    /* In a child of fork() made while its parent waited for a key: that
     * read shares the terminal's input and would take the answers, so the
     * child makes no request. */
    bool input_shared;
    key_decoder keys;
    decoded pending; /* characters decoded and not yet read */
    int pending_first;
    WCHAR next_unit; /* the second unit of a character beyond the BMP */

    /* ---- The process's side: process.cpp ---- */
    /* The process that made the changes recorded here, and below; 0 for
     * none. Nothing is given back in any other process. */
    std::atomic<pid_t> changer{0};
    /* A change of the settings of the platform's own is in force: the
     * terminal has settings_now, which it set, over found, which the
     * terminal had just before the first of the changes in force. Changed
     * with the signals held, read by the handlers. */
    shared_flag settings_changed{false};
    shared_settings found;
    shared_settings settings_now;
    /* Set by con_give_back_console() once it gave the terminal back; the
     * next call under the lock takes it again and clears it. */
    shared_flag given_back{false};

    /* ---- The terminal given back on signals: signals.cpp ---- */
    /* Set by a handler when a stop has ended; console.cpp draws again and
     * clears it. */
    shared_flag continued{false};
    /* Set by a handler whose continue found another thread holding the
     * lock: that thread sets the platform's settings again, under the lock,
     * before it lets the lock go (process.cpp). */
    shared_flag settings_due{false};
};

/* The state needs no code to start: a call from a constructor that runs
 * before the library's own gets it whole, and nothing wipes it later. */
#if defined(__clang__)
#define CON_CONSTINIT [[clang::require_constant_initialization]]
#else
#define CON_CONSTINIT __constinit
#endif

extern state_record state;
extern const char terminal_path[]; /* the controlling terminal */
/* The longest that a request waits for the terminal's answers, from when
 * it has gone out, and so about the longest that a call holds the lock
 * beside its writes; and before that, the longest that it waits for its
 * bytes to leave an output queue that the kernel reports (a serial
 * line's). */
const int answer_wait_ms = 3000;
const int sent_wait_ms = 10000;

/* console.cpp */
/* A millisecond count on a clock that the C library reads without a system
 * call where the kernel maps it in (Linux's vDSO, CLOCK_MONOTONIC_COARSE),
 * and the time after which an answer that only another process, or the
 * program's own dup2(), changes is asked again (docs/terminal.md). */
uint32_t coarse_ms();
const uint32_t recheck_ms = 10;
/* The process's group is the terminal's foreground, asked now unless the
 * opening of the call's handle just asked it: before a change of the
 * terminal's settings, which a process outside it would be stopped for,
 * where a call took the group from an earlier check. */
bool confirm_foreground(int fd);
/* Async-signal-safe: the descriptor of the kept terminal while it is still
 * the one that the platform opened, or -1. The handlers and the end give
 * the terminal back through it, never by opening it again. */
int held_terminal();
/* The process's group is the terminal's foreground, as both are now.
 * Async-signal-safe. */
bool in_foreground(int fd);
/* Where the process sees neither the terminal's foreground group nor its
 * own (both read 0: another PID namespace holds them), whether the kernel
 * takes it for the terminal's foreground. Async-signal-safe. */
bool unseen_foreground_is_ours();
/* After a stop, with the process in the foreground again: nothing that the
 * terminal shows is known, and every cell this process set is drawn again
 * with its cursor, colours and shape, at once when draw_now. */
void after_stop(int fd, bool draw_now);
/* A file that the platform keeps open, at a descriptor above standard
 * error; -1 when it cannot be had. */
int open_kept(const char *path, int flags);
/* A terminal device that may be the kept terminal: the kept one, or any,
 * where the kept one's device is not known. */
bool may_be_kept(dev_t device);
/* The kept terminal is known to be a pseudo-terminal, whose output queue
 * the kernel always reports empty. */
bool kept_is_pseudo_terminal();

/* tracking.cpp */
/* Makes the model's cursor the terminal's, asking the terminal where the
 * platform cannot know. */
void know_cursor(int fd);
/* Before the terminal's cursor is relied on in a call: where the process
 * wrote something since the last look that this platform did not, the
 * terminal's cursor is no longer known, nor the model's to be the
 * terminal's. */
void see_others();
/* In a child of fork(): the counts of the process's writes are its own. */
void forget_written_counts();

/* draw.cpp */
void emit(const char *bytes, size_t length);
void flush_out(int fd);
/* Draws what changed, and puts cursor and colours in place; sent at once
 * unless the caller sends more behind it. */
void present(int fd, bool send = true);
void forget_screen(); /* a new model: nothing on the terminal is known */
void forget_shown();  /* after a stop: no cell, cursor or rendition known */
void forget_look();   /* the terminal given back: neither rendition nor cursor's look known */
/* In a child of fork(): the look that its parent had drawn is the one that
 * the child gives back to. Async-signal-safe. */
void inherit_look();
/* The bytes of the base rendition, before the first change. */
void prepare_base_look();
void catch_up_scrolls(); /* shows the model's scrolls by output, due before any other move */
/* Moves rows top to bottom by rows (down when positive) with the terminal's
 * own scroll margins, which then take the whole screen again. */
void scroll_rows(int top, int bottom, int rows);

/* keyboard.cpp */
bool ask_cursor(int fd, COORD *cursor); /* false when no answer came */
/* At the end of a process that ends from inside a request's wait: its
 * answers are awaited until their time and dropped, and the keys typed
 * meanwhile go back into the terminal's input. */
void finish_request(int fd);
bool next_character(int fd, uint32_t *code);
void forget_keys(); /* the keys decoded and not yet read */
BOOL set_input_mode(int fd, DWORD mode);
DWORD input_mode_of(const struct termios &settings); /* its three input flags */

/* text.cpp */
/* The characters of the locale in force, read again when the locale's name
 * changes; good until then. */
struct text_set;
const text_set &text_in_force();
/* Narrow text as the model's units, each character of the locale one unit
 * and '?' for bytes that form none or a character beyond the BMP: from
 * bytes[*at] on, up to length bytes in all and to room units; *at moves
 * past what was decoded. The number of units written. */
size_t units_of_text(const text_set &set, const unsigned char *bytes, size_t length, size_t *at,
                     WCHAR *units, size_t room);
/* The narrow set, both ways; '?' for a unit that it lacks. */
WCHAR unit_of_narrow(const text_set &set, CHAR narrow);
CHAR narrow_of_unit(const text_set &set, uint32_t unit);
/* The bytes that the terminal is sent for a unit: the locale's whole
 * character, however many bytes it takes and however many cells it draws
 * in, or '?' where the locale lacks it or would send a C1 control. Their
 * count, at most most_terminal_bytes. */
const size_t most_terminal_bytes = 16;
size_t terminal_bytes(const text_set &set, WCHAR unit, char *bytes);
/* Whether the terminal is sent the unit's own character, not '?'. */
bool sends_as_itself(const text_set &set, WCHAR unit);
/* Whether the unit is drawn as itself in that many cells, the model's: it
 * is sent as itself, and a terminal of the locale's encoding draws it so
 * (under UTF-8, Unicode's widths, which widths.cpp holds, decide alone). */
bool draws_in(const text_set &set, WCHAR unit, int cells);
/* How many cells the terminal draws a character of ambiguous East Asian
 * width in: 1 under an 8-bit locale; otherwise 1 or 2 where the user says
 * so (CON_AMBIGUOUS_WIDTH), or 1 where the locale is UTF-8 and its
 * language is none of Chinese, Japanese and Korean, whose users' terminals
 * draw them either way; 0 where it is not known, as under the multibyte
 * locales of East Asia without the setting. */
int ambiguous_width();
/* What decodes the keys: null for UTF-8, decode_key's own. */
const character_reader *key_reader(const text_set &set);

/* process.cpp */
/* Every console function runs as one step, none beside another; a read
 * that waits for a key lets others run while it waits. False, and nothing
 * taken, for a call that interrupts a call of its own thread (from a
 * signal handler), and for calls of other threads once the process is
 * ending: such a call gives its neutral value and changes nothing. */
bool lock_calls();
void unlock_calls();
/* Before the platform changes the terminal's look or settings: this
 * process is the one that gives them back. */
void note_change();
/* Sets the terminal's settings, and records them as a change of the
 * platform's own over what the terminal had just before, unless they are
 * what the changes in force found, which are then given back. A change
 * that the program made meanwhile drops the record: it is never undone.
 * now is what the terminal has, just read by the caller. */
bool change_settings(int fd, const struct termios &wanted, const struct termios &now);
/* Sets the terminal's settings, and nothing else. Async-signal-safe: one
 * system call where the kernel takes them directly (kernel_settings.cpp). */
bool set_settings(int fd, const struct termios &settings);
/* The terminal still has the settings that the platform's last change set,
 * which it gives in now. */
bool own_settings_in_force(int fd, struct termios *now);
/* The settings that the changes in force found, where the terminal has
 * now the platform's last; now itself where none is in force. */
struct termios settings_under(const struct termios &now);
/* Async-signal-safe: in the process that made the changes, the default
 * rendition, a visible cursor and the terminal's own shape, each where the
 * platform changed it, and the settings found, where the platform's are
 * still in force. True when the settings were given back. It never waits
 * on the terminal for more than a moment: bytes that a stalled or stopped
 * link does not take then are lost, and the settings are set all the
 * same. */
bool give_back(int fd);
bool same_settings(const struct termios &a, const struct termios &b);
/* From a handler once a stop has ended: the platform's settings set again
 * where they are still its own, under the lock, which it only tries to
 * take (its own thread's, or a free one); when another thread holds it, by
 * that thread before it lets it go. */
void settings_after_stop();
/* Under the lock: settings that a handler left due are set. */
void settings_catch_up();

/* Across the processes that fork() made of one (process.cpp): a hidden
 * read runs from read_waits(), as its input handle opens, to read_ended(),
 * as it closes; a request is made only where ask_begins() says that no
 * other process reads, and ends with ask_ended(); until is its deadline's
 * word. While another_asks(), the terminal's input and settings are that
 * request's: the answers and the keys typed meanwhile are its own, and it
 * puts the keys back. wait_for_askers() waits until no other asks. */
void read_waits();
void read_ended();
bool ask_begins(uint32_t until);
void ask_ended();
bool another_asks();
void wait_for_askers();

/* signals.cpp */
/* The handlers that give the terminal back; installed once, before the
 * platform first changes the terminal, which then stays loaded until the
 * process ends. */
void guard_terminal();
/* The signals that end the process, and TSTP, held while the settings and
 * their record change together; released as they were. */
void hold_signals(sigset_t *saved);
void release_signals(const sigset_t *saved);

} // namespace terminal
} // namespace con

#endif

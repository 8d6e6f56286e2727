/* The keyboard: the terminal's settings for the input modes, the requests
 * that the terminal answers, and the keys typed.
 *
 * Requests written:
 *   CSI 6 n   DSR: asks for the cursor; the answer is CSI row ; column R
 *   CSI c     DA: primary device attributes, which every VT terminal
 *             answers, CSI ? ... c. Sent after DSR, its answer marks the
 *             end of the answers: one that comes without a cursor report
 *             says that the terminal does not report its cursor.
 *
 * The cursor's report is taken as soon as it comes. A terminal that has
 * not reported its cursor within the wait is not asked again by this
 * process. An answer that has not come by the end of the wait is still
 * due: echo stays off, so that it never shows, and at the process's end it
 * is awaited a while longer and dropped. Keys read while waiting for the
 * answers are kept, in order, for the next reads of the keyboard; a flush
 * of the input discards them with the rest of the waiting input, and those
 * still kept when the process ends go back into the terminal's input.
 *
 * Every change of the terminal's settings, for a mode or for the wait for
 * an answer, is recorded for signals.cpp, which gives the settings from
 * before the first change back when the process ends or stops, and sets
 * the recorded ones again after a stop. A read waiting for a key is woken
 * by the end of a stop, and draws the screen again before it waits on. */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int answer_wait_ms = 2000; /* for a slow link; a silent terminal costs it once */
/* From the request on, how long answers still due are awaited at the end
 * of the process, and at least how long the attributes' answer is awaited
 * after the cursor's. */
const int late_answer_ms = 3000;
const int trailing_answer_ms = 200;
const int due_cursor = 1, due_attributes = 2; /* the bits of answers_due */
const int escape_wait_ms = 50;                /* after Escape, for the rest of a key's sequence */

long long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void keep_typed(const unsigned char *bytes, int count) {
    for (int i = 0; i < count; ++i)
        if (state.typed_count < static_cast<int>(sizeof state.typed))
            state.typed[state.typed_count++] = bytes[i];
}

bool same_settings(const struct termios &a, const struct termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

/* The terminal's settings as they are, the first time the baseline. */
bool current_settings(int fd, struct termios *now) {
    if (tcgetattr(fd, now) != 0)
        return false;
    if (!state.have_baseline) {
        state.baseline = *now;
        state.have_baseline = true;
    }
    return true;
}

/* Sets the terminal's settings and their record together. */
bool apply_settings(int fd, const struct termios &wanted) {
    bool own = same_settings(wanted, state.baseline);
    if (!own)
        guard_terminal();
    sigset_t saved;
    hold_signals(&saved);
    bool done = tcsetattr(fd, TCSANOW, &wanted) == 0;
    if (done) {
        state.settings_now = wanted;
        state.settings_changed = !own;
    }
    release_signals(&saved);
    return done;
}

/* Settings without echo, whose reads return what there is at once. */
struct termios quiet_of(const struct termios &settings) {
    struct termios quiet = settings;
    quiet.c_lflag &= ~(ICANON | ECHO | ECHONL);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    return quiet;
}

/* Reads the terminal's answers to the requests due until none is due, the
 * cursor's report has come when until_cursor, or the deadline; the keys
 * typed around them are kept. */
void take_answers(int fd, long long deadline, bool until_cursor) {
    while (state.answers_due && !(until_cursor && state.reported)) {
        long long left = deadline - now_ms();
        struct pollfd ready = {fd, POLLIN, 0};
        if (left <= 0)
            break;
        int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        unsigned char bytes[64];
        ssize_t count = read(fd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i) {
            if (!state.answers_due) { /* typed after the last answer */
                keep_typed(&bytes[i], 1);
                continue;
            }
            scanned got = scan_answer(state.scanner, bytes[i]);
            keep_typed(got.typed, got.typed_count);
            if (got.kind == answer::cursor) {
                state.reported = true;
                state.report_row = got.row;
                state.report_column = got.column;
                state.answers_due &= ~due_cursor;
            } else if (got.kind == answer::attributes) {
                state.answers_due = 0; /* the last answer: a cursor's comes before it */
            }
        }
    }
    if (!state.answers_due) {
        scanned rest = scan_end(state.scanner);
        keep_typed(rest.typed, rest.typed_count);
    }
}

} // namespace

bool ask_cursor(int fd, COORD *cursor) {
    if (state.replies_to_asks == replies::none)
        return false;
    struct termios saved;
    if (!current_settings(fd, &saved))
        return false;
    if (state.answers_due)
        saved = state.before_answers; /* echo is off only for those */
    /* No echo until the last answer is read, so that none lands on the
     * screen. */
    apply_settings(fd, quiet_of(saved));
    emit("\x1b[6n\x1b[c", 7);
    flush_out(fd);

    long long asked = now_ms();
    state.scanner = answer_scanner{};
    state.answers_due = due_cursor | due_attributes;
    state.reported = false;
    take_answers(fd, asked + answer_wait_ms, true);
    if (state.reported && state.answers_due) {
        /* The attributes' answer, which follows the cursor's at once on
         * every terminal that gives both. */
        long long now = now_ms();
        long long round_trip = now - asked;
        state.answers_until =
            now + (round_trip > trailing_answer_ms ? round_trip : trailing_answer_ms);
        take_answers(fd, now + trailing_answer_ms, false);
    } else if (state.answers_due) {
        state.answers_until = asked + late_answer_ms;
    }
    if (state.answers_due) {
        /* An answer may still come: echo stays off until it has come or the
         * process ends, so that it never shows. */
        state.before_answers = saved;
        struct termios unechoed = saved;
        unechoed.c_lflag &= ~(ECHO | ECHONL);
        apply_settings(fd, unechoed);
    } else {
        apply_settings(fd, saved);
    }
    if (!state.reported) {
        state.replies_to_asks = replies::none;
        return false;
    }
    state.replies_to_asks = replies::cursor;
    long row = state.report_row, column = state.report_column;
    cursor->X = static_cast<SHORT>(column > 0x7FFF ? 0x7FFF : column - 1);
    cursor->Y = static_cast<SHORT>(row > 0x7FFF ? 0x7FFF : row - 1);
    return true;
}

bool input_left() { return state.answers_due || state.typed_count > 0; }

void end_input(int fd) {
    if (state.answers_due) {
        apply_settings(fd, quiet_of(state.before_answers));
        take_answers(fd, state.answers_until, false);
        /* What is held of an answer cut short is dropped with it. */
        state.scanner = answer_scanner{};
        state.answers_due = 0;
    }
    if (state.typed_count > 0) {
        /* Put back unechoed: they showed when they were typed, if ever. */
        struct termios unechoed = state.baseline;
        unechoed.c_lflag &= ~(ECHO | ECHONL);
        apply_settings(fd, unechoed);
        for (int i = 0; i < state.typed_count; ++i)
            if (ioctl(fd, TIOCSTI, &state.typed[i]) != 0)
                break; /* a kernel that allows it no more: the keys are lost */
        state.typed_count = 0;
    }
}

bool next_character(int fd, uint32_t *code) {
    for (;;) {
        if (state.pending_first < state.pending.count) {
            *code = state.pending.codes[state.pending_first++];
            return true;
        }
        state.pending = decoded{};
        state.pending_first = 0;
        unsigned char byte;
        if (state.typed_count > 0) {
            byte = state.typed[0];
            memmove(state.typed, state.typed + 1, static_cast<size_t>(--state.typed_count));
            state.pending = decode_key(state.keys, byte);
            continue;
        }
        /* A wait that a signal ends, a stop among them, is taken up again.
         * Other calls run while this one waits. */
        struct pollfd ready = {fd, POLLIN, 0};
        int wait = key_awaits_more(state.keys) ? escape_wait_ms : -1;
        unlock_calls();
        int polled = poll(&ready, 1, wait);
        lock_calls();
        if (!state.tty_kept || state.tty != fd)
            return false; /* the terminal went away meanwhile */
        if (polled < 0 && errno == EINTR) {
            after_stop(fd, true);
            continue;
        }
        if (state.typed_count > 0)
            continue; /* keys that a call kept while it waited for an answer */
        if (polled == 0) {
            state.pending = key_wait_ended(state.keys);
            continue;
        }
        /* What was waiting may have been read meanwhile by a call waiting
         * for an answer: read only what is still there. */
        if (poll(&ready, 1, 0) <= 0)
            continue;
        ssize_t count = read(fd, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count != 1)
            return false;
        state.pending = decode_key(state.keys, byte);
    }
}

void forget_typed() {
    state.typed_count = 0;
    state.keys = key_decoder{};
    state.pending = decoded{};
    state.pending_first = 0;
    state.next_unit = 0;
}

/* The three input flags over the terminal's settings from before the first
 * change: line input is canonical mode (off, each key arrives at once, Enter
 * as 13), echo is echo, processed input is the keys that signal. A mode
 * with the flags that the terminal started with gives its settings back
 * exactly. */
BOOL set_input_mode(int fd, DWORD mode) {
    struct termios now;
    if (!state.have_baseline && !current_settings(fd, &now))
        return FALSE;
    struct termios wanted = state.baseline;
    const tcflag_t baseline_lflag = state.baseline.c_lflag;
    if (mode & ENABLE_LINE_INPUT) {
        wanted.c_lflag |= ICANON;
        if (!(baseline_lflag & ICANON))
            wanted.c_iflag |= ICRNL;
    } else {
        wanted.c_lflag &= ~ICANON;
        wanted.c_iflag &= ~ICRNL;
        wanted.c_cc[VMIN] = 1;
        wanted.c_cc[VTIME] = 0;
    }
    if (mode & ENABLE_ECHO_INPUT)
        wanted.c_lflag |= ECHO;
    else
        wanted.c_lflag &= ~(ECHO | ECHONL);
    if (mode & ENABLE_PROCESSED_INPUT) {
        wanted.c_lflag |= ISIG;
    } else {
        wanted.c_lflag &= ~(ISIG | IEXTEN);
        wanted.c_iflag &= ~IXON;
    }
    return apply_settings(fd, wanted);
}

} // namespace terminal
} // namespace con

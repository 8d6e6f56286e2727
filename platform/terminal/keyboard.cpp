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
 * A terminal that has not answered once, or has answered without its
 * cursor, is not asked again by this process. Keys read while waiting for
 * the answers are kept, in order, for the next reads of the keyboard; a
 * flush of the input discards them with the rest of the waiting input, and
 * those still kept when the process ends are lost.
 *
 * Every change of the terminal's settings, for a mode or for the wait for
 * an answer, is recorded for signals.cpp, which gives the settings from
 * before the first change back when the process ends or stops, and sets
 * the recorded ones again after a stop. A read waiting for a key is woken
 * by the end of a stop, and draws the screen again before it waits on. */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int answer_wait_ms = 2000; /* for a slow link; a silent terminal costs it once */
const int escape_wait_ms = 50;   /* after Escape, for the rest of a key's sequence */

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

} // namespace

bool ask_cursor(int fd, COORD *cursor) {
    if (state.replies_to_asks == replies::none)
        return false;
    struct termios saved, quiet;
    if (!current_settings(fd, &saved))
        return false;
    /* No echo until the last answer is read, so that none lands on the
     * screen. */
    quiet = saved;
    quiet.c_lflag &= ~(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    apply_settings(fd, quiet);
    emit("\x1b[6n\x1b[c", 7);
    flush_out(fd);

    answer_scanner scanner;
    bool reported = false, ended = false;
    long row = 0, column = 0;
    long long deadline = now_ms() + answer_wait_ms;
    while (!ended) {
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
            if (ended) { /* typed after the last answer */
                keep_typed(&bytes[i], 1);
                continue;
            }
            scanned got = scan_answer(scanner, bytes[i]);
            keep_typed(got.typed, got.typed_count);
            if (got.kind == answer::cursor) {
                reported = true;
                row = got.row;
                column = got.column;
            } else if (got.kind == answer::attributes) {
                ended = true;
            }
        }
    }
    scanned rest = scan_end(scanner);
    keep_typed(rest.typed, rest.typed_count);
    apply_settings(fd, saved);
    if (!ended || !reported) {
        state.replies_to_asks = replies::none;
        return false;
    }
    state.replies_to_asks = replies::cursor;
    cursor->X = static_cast<SHORT>(column > 0x7FFF ? 0x7FFF : column - 1);
    cursor->Y = static_cast<SHORT>(row > 0x7FFF ? 0x7FFF : row - 1);
    return true;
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
        /* A wait that a signal ends, a stop among them, is taken up again. */
        struct pollfd ready = {fd, POLLIN, 0};
        int polled = poll(&ready, 1, key_awaits_more(state.keys) ? escape_wait_ms : -1);
        if (polled < 0 && errno == EINTR) {
            after_stop(fd, true);
            continue;
        }
        if (polled == 0) {
            state.pending = key_wait_ended(state.keys);
            continue;
        }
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

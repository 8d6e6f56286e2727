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
 * While the keyboard is in a mode other than the terminal's own, signals
 * that end or stop the process first give the terminal its settings back;
 * after a stop, the mode is set again. Those handlers stand only as long
 * as the mode does, and the ones that stood before come back with it. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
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

/* ---- Signals while the keyboard is in a mode of ours --------------------- */

const int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
const int guarded_count = sizeof guarded / sizeof guarded[0];

struct {
    bool standing;
    bool ours[guarded_count];
    struct sigaction before[guarded_count];
    int fd;
    struct termios terminal_own; /* the settings to give back */
    struct termios ours_now;     /* the settings of the mode */
} guard;

void on_signal(int signal_number) {
    int saved_errno = errno;
    int k = 0;
    while (k < guarded_count && guarded[k] != signal_number)
        ++k;
    tcsetattr(guard.fd, TCSANOW, &guard.terminal_own);
    /* The signal's usual course: the disposition from before, raised again
     * with the signal let through. */
    struct sigaction mine;
    sigaction(signal_number, &guard.before[k], &mine);
    sigset_t just_this, mask;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, &mask);
    raise(signal_number);
    /* Continued after a stop, or a handler from before returned: the read
     * goes on in its mode. */
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(signal_number, &mine, nullptr);
    tcsetattr(guard.fd, TCSANOW, &guard.ours_now);
    errno = saved_errno;
}

void stand_guard(int fd, const struct termios &own, const struct termios &mode) {
    guard.fd = fd;
    guard.terminal_own = own;
    guard.ours_now = mode;
    if (guard.standing)
        return;
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = on_signal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int k = 0; k < guarded_count; ++k) {
        sigaction(guarded[k], nullptr, &guard.before[k]);
        /* A signal that the process ignores stays ignored. */
        guard.ours[k] = guard.before[k].sa_handler != SIG_IGN;
        if (guard.ours[k])
            sigaction(guarded[k], &handler, nullptr);
    }
    guard.standing = true;
}

void stand_down() {
    if (!guard.standing)
        return;
    for (int k = 0; k < guarded_count; ++k)
        if (guard.ours[k])
            sigaction(guarded[k], &guard.before[k], nullptr);
    guard.standing = false;
}

bool same_settings(const struct termios &a, const struct termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace

bool ask_cursor(int fd, COORD *cursor) {
    if (state.replies_to_asks == replies::none)
        return false;
    struct termios saved, quiet;
    if (tcgetattr(fd, &saved) != 0)
        return false;
    /* No echo until the last answer is read, so that none lands on the
     * screen. */
    quiet = saved;
    quiet.c_lflag &= ~(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &quiet);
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
    tcsetattr(fd, TCSANOW, &saved);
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
        if (key_awaits_more(state.keys)) {
            struct pollfd ready = {fd, POLLIN, 0};
            int polled = poll(&ready, 1, escape_wait_ms);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                state.pending = key_wait_ended(state.keys);
                continue;
            }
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
    if (!state.have_baseline) {
        if (tcgetattr(fd, &state.baseline) != 0)
            return FALSE;
        state.have_baseline = true;
    }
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
    bool own = same_settings(wanted, state.baseline);
    if (!own)
        stand_guard(fd, state.baseline, wanted);
    BOOL done = tcsetattr(fd, TCSANOW, &wanted) == 0;
    if (own)
        stand_down();
    return done;
}

} // namespace terminal
} // namespace con

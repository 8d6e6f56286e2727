/* The terminal given back: at the process's end, and on the signals that
 * end or stop it, the terminal gets back what this platform changed of it;
 * after a stop it is taken again.
 *
 * What is given back: the terminal's settings from before the first change
 * (keyboard.cpp), and the look that drawing changed (draw.cpp): the default
 * rendition, a visible cursor and the terminal's own cursor shape. Nothing
 * at all is written or set where the platform changed none of it, nor by a
 * process outside the terminal's foreground process group, which would
 * change the terminal under the shell.
 *
 * Escape sequences written:
 *   CSI m          SGR 0: the default rendition
 *   CSI ? 25 h     DECTCEM: the cursor shown
 *   CSI 0 SP q     DECSCUSR 0: the terminal's own cursor shape
 *
 * The handlers stand from the platform's first change of the terminal to
 * the process's end, for INT, TERM, HUP and QUIT, which end the process,
 * and TSTP, TTIN and TTOU, which stop it; each only where the signal's
 * disposition was the default, so that a signal that the program ignores
 * stays ignored and one that it handles goes to its own handler. A handler
 * gives the terminal back, then lets the signal take its usual course under
 * the disposition from before. When a stop ends in the foreground, the
 * settings of the call at work are set again, and the next call, or a read
 * that is waiting, draws every cell this process set (console.cpp). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
const int guarded_count = sizeof guarded / sizeof guarded[0];

bool standing;
struct sigaction before[guarded_count];

bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

/* Async-signal-safe: the bytes for what draw.cpp changed, in one write, and
 * the terminal's own settings. */
void give_back(int fd) {
    static const struct {
        int bit;
        const char *bytes;
    } pieces[] = {{look_rendition, "\x1b[m"},
                  {look_cursor_hidden, "\x1b[?25h"},
                  {look_cursor_shape, "\x1b[0 q"}};
    char bytes[16];
    size_t length = 0;
    int look = state.look_changed;
    for (const auto &piece : pieces)
        if (look & piece.bit)
            for (const char *c = piece.bytes; *c; ++c)
                bytes[length++] = *c;
    for (size_t done = 0; done < length;) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (state.settings_changed)
        tcsetattr(fd, TCSANOW, &state.baseline);
}

void on_signal(int number) {
    int saved_errno = errno;
    int k = 0;
    while (k < guarded_count && guarded[k] != number)
        ++k;
    int fd = open(terminal_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && in_foreground(fd))
        give_back(fd);
    /* The signal's usual course: the disposition from before, raised again
     * with the signal let through. */
    struct sigaction mine;
    sigaction(number, &before[k], &mine);
    sigset_t just_this, mask;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    sigprocmask(SIG_UNBLOCK, &just_this, &mask);
    raise(number);
    /* Continued after a stop. */
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(number, &mine, nullptr);
    if (fd >= 0) {
        if (in_foreground(fd) && state.settings_changed)
            tcsetattr(fd, TCSANOW, &state.settings_now);
        close(fd);
    }
    state.continued = 1;
    errno = saved_errno;
}

void at_exit() {
    if (!state.look_changed && !state.settings_changed && !input_left())
        return;
    /* The program's own text first, in the colours it was printed in. */
    if (isatty(STDOUT_FILENO))
        fflush(stdout);
    int fd = open(terminal_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (in_foreground(fd)) {
        end_input(fd);
        give_back(fd);
    }
    close(fd);
}

} // namespace

void guard_terminal() {
    if (standing)
        return;
    standing = true;
    struct sigaction handler = {};
    handler.sa_handler = on_signal;
    handler.sa_flags = SA_RESTART;
    /* One handler at a time: another signal waits until the first has given
     * the terminal back. */
    sigemptyset(&handler.sa_mask);
    for (int signal_number : guarded)
        sigaddset(&handler.sa_mask, signal_number);
    for (int k = 0; k < guarded_count; ++k) {
        sigaction(guarded[k], nullptr, &before[k]);
        if (!(before[k].sa_flags & SA_SIGINFO) && before[k].sa_handler == SIG_DFL)
            sigaction(guarded[k], &handler, nullptr);
    }
    atexit(at_exit);
}

void hold_signals(sigset_t *saved) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : ending)
        sigaddset(&held, signal_number);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, saved);
}

void release_signals(const sigset_t *saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

} // namespace terminal
} // namespace con

/* The terminal given back on the signals that end or stop the process;
 * after a stop it is taken again.
 *
 * What is given back is what give_back() in process.cpp gives: the look
 * that drawing changed and the settings that the platform's changes found,
 * each only where the platform's change is still in force, and only in the
 * process that made it. Nothing is written or set by a process outside the
 * terminal's foreground process group, which would change the terminal
 * under the shell.
 *
 * The handlers stand from the platform's first change of the terminal to
 * the process's end, for INT, TERM, HUP and QUIT, which end the process,
 * and TSTP, TTIN and TTOU, which stop it; each only where the signal's
 * disposition was the default, so that a signal that the program ignores
 * stays ignored and one that it handles goes to its own handler. A handler
 * gives the terminal back, then lets the signal take its usual course under
 * the disposition from before. When a stop ends in the foreground, the
 * settings that the handler gave back are set again, and the next call, or
 * a read that is waiting, draws every cell this process set (console.cpp).
 * Everything that a handler reads of the platform's state is atomic. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

void on_signal(int number) {
    int saved_errno = errno;
    int k = 0;
    while (k < guarded_count && guarded[k] != number)
        ++k;
    int fd = open(terminal_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool settings_given_back = fd >= 0 && in_foreground(fd) && give_back(fd);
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
        struct termios set;
        if (settings_given_back && in_foreground(fd) && state.settings_now.load(&set))
            tcsetattr(fd, TCSANOW, &set);
        close(fd);
    }
    state.continued = true;
    errno = saved_errno;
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

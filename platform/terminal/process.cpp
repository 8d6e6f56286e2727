/* The process's side of the terminal: which process changed what of it and
 * what the terminal had before, the one lock of the console functions, what
 * a fork does to both, and the terminal given back at the process's end.
 *
 * The platform is a guest in the program's process. It gives back exactly
 * what it changed, as it was just before, and nothing else:
 *   - each change of the settings records what the terminal had just
 *     before it, and that is given back only while the platform's own
 *     settings are still in force, so that a change that the program made
 *     since is never undone;
 *   - the look that drawing changed (draw.cpp) is given back where it is
 *     still changed as far as the platform knows;
 *   - only by the process that made the changes: a child of fork() starts
 *     with no record, as a new process does, and leaves its parent's
 *     terminal alone.
 *
 * The end of the process is a destructor of the lowest priority, which
 * runs after the program's exit handlers, those registered before the
 * first call or at load among them. It takes the lock, waiting no longer
 * than a call can hold it, never when its own thread is inside a call,
 * and keeps it: from then on the calls of other threads give their
 * neutral values, and each call that this thread still makes (from a
 * destructor that runs after it) gives the terminal back again at its end.
 * Where the wait runs out, it gives back only from the state that is atomic
 * by design, as a handler does, and touches nothing else. Everything is
 * given back through the descriptor that the platform holds.
 *
 * A fork takes the lock too, and marks its thread as inside a call while it
 * holds it, so that a handler's call in either process gives its neutral
 * value instead of waiting for a lock that its own thread holds. A child
 * gives back to the look that its parent had drawn when it forked. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "kernel_settings.h"
#include "portable.h"
#include "terminal.h"

namespace con {
namespace terminal {

/* Every access in one order (sequentially consistent): a reader that sees
 * the same even count before and after its loads has read no word of a
 * write that began meanwhile. */
void shared_settings::store(const struct termios &settings) {
    uint32_t words_of[words] = {};
    memcpy(words_of, &settings, sizeof settings);
    unsigned at = sequence;
    sequence = at + 1;
    for (size_t i = 0; i < words; ++i)
        word[i] = words_of[i];
    sequence = at + 2;
}

bool shared_settings::load(struct termios *settings) const {
    const int tries = 1000; /* a write takes a few stores; a stalled one is given up on */
    for (int t = 0; t < tries; ++t) {
        unsigned before = sequence;
        if (before & 1)
            continue;
        uint32_t words_of[words];
        for (size_t i = 0; i < words; ++i)
            words_of[i] = word[i];
        if (sequence == before) {
            memcpy(settings, words_of, sizeof *settings);
            return true;
        }
    }
    return false;
}

bool same_settings(const struct termios &a, const struct termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

namespace {

pthread_mutex_t calls = PTHREAD_MUTEX_INITIALIZER;
/* Read in signal handlers: initial-exec, which never allocates. */
#define CON_THREAD thread_local __attribute__((tls_model("initial-exec")))
CON_THREAD bool in_call;        /* this thread is inside a console function */
CON_THREAD bool holds_lock;     /* and holds the lock for it */
CON_THREAD bool holds_end;      /* this thread ended the process, and keeps the lock */
CON_THREAD bool fork_took_lock; /* the fork of this thread waited for the lock */
shared_flag ending;             /* the process is ending: no call takes the lock */

/* Before a fork the lock is taken, so that no call is half done in the
 * child; not by a fork from inside a call of the same thread, nor once the
 * process is ending, when the lock is kept. */
void before_fork() {
    fork_took_lock = !in_call && !holds_end && !ending;
    if (!fork_took_lock)
        return;
    /* A handler's call while the lock is held here, in either process,
     * gives its neutral value instead of waiting for it. */
    in_call = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pthread_mutex_lock(&calls);
}

/* After a fork, the parent's hook and the child's last step. */
void fork_done() {
    if (!fork_took_lock)
        return;
    pthread_mutex_unlock(&calls);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_call = false;
}

/* The child has changed nothing of the terminal yet: its parent's changes
 * are its parent's to give back, and the look that its parent had drawn
 * is the one that the child gives back to. */
void after_fork_child() {
    forget_written_counts();
    state.seen_group = 0;
    state.changer = 0;
    inherit_look();
    state.look_changed = 0;
    state.settings_changed = false;
    state.continued = false;
    state.settings_due = false;
    state.input_shared = state.reading;
    state.reading = false;
    fork_done();
}

/* What the terminal had before the platform's change, while the settings
 * that the platform set are still the terminal's (now). Async-signal-safe. */
bool found_under(const struct termios &now, struct termios *found) {
    struct termios set;
    return state.settings_changed && state.settings_now.load(&set) && same_settings(now, set) &&
           state.found.load(found);
}

/* Gives the terminal back, under the lock or from inside a call of this
 * thread, and knows it given back: what is drawn next sets the look again.
 * A request that the call was waiting in has its answers awaited first. */
void give_back_now(bool inside = false) {
    int fd = held_terminal();
    if (fd < 0 || !in_foreground(fd))
        return;
    if (inside)
        finish_request(fd);
    if (give_back(fd))
        state.settings_changed = false;
    state.look_changed = 0;
    forget_look();
}

/* The lock, waited for no longer than a call can hold it. */
bool wait_for_lock() {
    const int longest_s = (answer_wait_ms + 999) / 1000 + 1;
    struct timespec until;
#if CON_EXTENSIONS && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30) &&            \
    !defined(__SANITIZE_THREAD__)
    /* A wait on the monotonic clock, which no change of the date moves. */
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    until.tv_sec += longest_s;
    return pthread_mutex_clocklock(&calls, CLOCK_MONOTONIC, &until) == 0;
#elif CON_HAS_TIMEDLOCK
    if (clock_gettime(CLOCK_REALTIME, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    until.tv_sec += longest_s;
    return pthread_mutex_timedlock(&calls, &until) == 0;
#else
    /* No timed lock: the lock tried every millisecond until as long has
     * passed on the monotonic clock. */
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    until.tv_sec += longest_s;
    for (;;) {
        if (pthread_mutex_trylock(&calls) == 0)
            return true;
        struct timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec > until.tv_sec ||
            (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec))
            return false;
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
#endif
}

/* The process's end, after the program's own exit handlers. */
__attribute__((destructor(101))) void at_end() {
    pid_t changer = state.changer;
    if (changer != 0 && changer != getpid())
        return;            /* a copy of another process's memory */
    bool inside = in_call; /* exit() from inside a call: the lock is this thread's */
    bool locked = !inside && wait_for_lock();
    ending = true;
    if (locked)
        holds_end = holds_lock = true;
    if (changer == 0)
        return;
    if (locked) {
        /* The program's own text first, in the colours it was printed in. */
        if (isatty(STDOUT_FILENO))
            fflush(stdout);
        give_back_now();
    } else if (inside) {
        give_back_now(true);
    } else {
        /* Another thread keeps the lock past any call's length: the
         * terminal is given back from the state that is atomic, and
         * nothing that thread may be changing is touched. */
        int fd = held_terminal();
        if (fd >= 0 && in_foreground(fd))
            give_back(fd);
    }
}

/* The platform's settings again, after a stop, while its change is still
 * in force as far as its record goes (a read that ended meanwhile cleared
 * it): under the lock. */
void set_again() {
    int fd = held_terminal();
    struct termios set;
    if (fd >= 0 && state.settings_changed && in_foreground(fd) && state.settings_now.load(&set))
        set_settings(fd, set);
}

} // namespace

bool lock_calls() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(before_fork, fork_done, after_fork_child); });
    if (in_call)
        return false;
    in_call = true; /* first: a handler that comes now never waits for this thread */
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (holds_end)
        return true;
    if (!ending) {
        pthread_mutex_lock(&calls);
        if (!ending) {
            holds_lock = true;
            return true;
        }
        pthread_mutex_unlock(&calls);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_call = false;
    return false;
}

void settings_after_stop() {
    if (holds_lock) {
        set_again(); /* a call of this thread was stopped: no other changes them */
        return;
    }
    state.settings_due = true;
    /* Free, or let go by its holder since the flag was set: set them here. */
    if (pthread_mutex_trylock(&calls) == 0) {
        settings_catch_up();
        pthread_mutex_unlock(&calls);
    }
}

void settings_catch_up() {
    if (state.settings_due.exchange(false))
        set_again();
}

void unlock_calls() {
    settings_catch_up();
    if (holds_end) {
        give_back_now();
    } else if (holds_lock) {
        holds_lock = false;
        pthread_mutex_unlock(&calls);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_call = false;
}

void note_change() {
    guard_terminal();
    if (state.changer == 0) {
        prepare_base_look();
        state.changer = getpid();
    }
}

struct termios settings_under(const struct termios &now) {
    struct termios found;
    return found_under(now, &found) ? found : now;
}

bool own_settings_in_force(int fd, struct termios *now) {
    struct termios found;
    return tcgetattr(fd, now) == 0 && found_under(*now, &found);
}

bool set_settings(int fd, const struct termios &settings) {
#if CON_EXTENSIONS && defined(__linux__)
    settings_fields fields = {static_cast<unsigned>(settings.c_iflag),
                              static_cast<unsigned>(settings.c_oflag),
                              static_cast<unsigned>(settings.c_cflag),
                              static_cast<unsigned>(settings.c_lflag),
                              static_cast<unsigned char>(settings.c_line),
                              reinterpret_cast<const unsigned char *>(settings.c_cc),
                              static_cast<unsigned>(sizeof settings.c_cc)};
    return set_kernel_settings(fd, fields);
#else
    return tcsetattr(fd, TCSANOW, &settings) == 0;
#endif
}

bool change_settings(int fd, const struct termios &wanted, const struct termios &now) {
    struct termios under = settings_under(now);
    if (same_settings(wanted, under)) {
        /* Back: set first, then the record goes, so that a handler
         * meanwhile finds the terminal as recorded, or given back. */
        bool done = set_settings(fd, wanted);
        if (done)
            state.settings_changed = false;
        return done;
    }
    note_change();
    /* The kernel keeps the flags and characters as they are set, so what
     * is set is what the terminal then has. */
    if (!state.settings_changed) {
        /* The first change: recorded first, then set, so that a handler
         * meanwhile finds the terminal not yet as recorded, and nothing to
         * give back. */
        state.found.store(under);
        state.settings_now.store(wanted);
        state.settings_changed = true;
        bool done = set_settings(fd, wanted);
        if (!done)
            state.settings_changed = false;
        return done;
    }
    /* From one change to another: the terminal and the record change
     * together, with the signals held. */
    sigset_t saved;
    hold_signals(&saved);
    bool done = set_settings(fd, wanted);
    if (done) {
        state.found.store(under);
        state.settings_now.store(wanted);
    }
    release_signals(&saved);
    return done;
}

bool give_back(int fd) {
    if (state.changer != getpid())
        return false;
    /* Back to the base look: the terminal's own, or in a child of fork()
     * what its parent had drawn. */
    const char *pieces[] = {state.base_rendition, state.base_hidden ? "\x1b[?25l" : "\x1b[?25h",
                            state.base_block ? "\x1b[1 q" : "\x1b[0 q"};
    const int bits[] = {look_rendition, look_cursor_hidden, look_cursor_shape};
    char bytes[64];
    size_t length = 0;
    int look = state.look_changed;
    for (int k = 0; k < 3; ++k)
        if (look & bits[k])
            for (const char *c = pieces[k]; *c && length < sizeof bytes; ++c)
                bytes[length++] = *c;
    for (size_t done = 0; done < length;) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    struct termios now, found;
    return state.settings_changed && tcgetattr(fd, &now) == 0 && found_under(now, &found) &&
           set_settings(fd, found);
}

} // namespace terminal
} // namespace con

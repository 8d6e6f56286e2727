/* The process's side of the terminal: which process changed what of it and
 * what the terminal had before, the one lock of the console functions, what
 * a fork does to both, what the processes of one family share, and the
 * terminal given back at the process's end and by con_give_back().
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
 * given back through the descriptor that the platform holds, and never
 * waits on the terminal for more than a moment, so that a link that takes
 * nothing (stopped by Ctrl+S, or stalled) holds up no signal and no end.
 *
 * A fork takes the lock too, and marks its thread as inside a call while it
 * holds it, so that a handler's call in either process gives its neutral
 * value instead of waiting for a lock that its own thread holds. A child
 * gives back to the look that its parent had drawn when it forked. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <new>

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

/* What the processes of one family share: a page mapped shared at load,
 * before any fork of the program's, so that every child of fork(), and its
 * children, share it with the parent. A hidden read in one of them and a
 * request for the terminal's answers in another would both take what the
 * terminal's input holds: the read the answers, the request the keys
 * typed for the read, and the read would take the request's settings for
 * the terminal's own. Each marks itself in a slot here, then looks at the
 * others' slots (each access in one order, so that of two that begin at
 * once at least one sees the other): a request is not made while another
 * process reads, and a read that begins while another's request waits for
 * its answers waits until that request ends, and has put the keys typed
 * meanwhile back. */
const int family_slots = 32; /* processes of a family reading or asking at once */
struct family_record {
    /* The process of each hidden read, from the opening of its input
     * handle to its close; 0 for a free slot. */
    std::atomic<int> readers[family_slots];
    /* The process of each request that waits for its answers, and until
     * when (deadline_word()); 0 for a free slot, and for no wait. */
    std::atomic<int> askers[family_slots];
    std::atomic<uint32_t> asking_until[family_slots];
};
family_record *family; /* null where no page could be mapped */

__attribute__((constructor(101))) void share_family() {
    if (family != nullptr)
        return;
    void *page = mmap(nullptr, sizeof(family_record), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        family = new (page) family_record{};
}

/* The process's id, for the calls, which run under the lock: asked once,
 * and again in the child of fork(), whose hook clears it. The handlers and
 * the end ask the kernel each time, since they also run in a copy of the
 * process that no hook of fork() saw (_Fork(), a clone of its own). */
pid_t own_id;
pid_t calling_process() {
    if (own_id == 0)
        own_id = getpid();
    return own_id;
}

/* The slot of this process's read, 1 more than its index; 0 for none. */
int reader_slot;
int asker_slot;

/* A process that still runs, or has not been waited for. */
bool alive(pid_t process) { return kill(process, 0) == 0 || errno == EPERM; }

bool claim(std::atomic<int> *slots, pid_t self, int *slot) {
    for (int k = 0; k < family_slots; ++k) {
        int expected = 0;
        if (slots[k].compare_exchange_strong(expected, self)) {
            *slot = k + 1;
            return true;
        }
    }
    return false;
}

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
    own_id = 0;
    state.seen_group = 0;
    state.changer = 0;
    inherit_look();
    state.look_changed = 0;
    state.settings_changed = false;
    state.continued = false;
    state.settings_due = false;
    state.input_shared = state.reading;
    state.reading = false;
    reader_slot = asker_slot = 0; /* the parent's */
    state.given_back = false;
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

/* The lock, if it comes within ms. */
bool lock_within(long ms) {
    const long ns_per_ms = 1000000, ns_per_s = 1000000000;
    auto later = [&](struct timespec *until) {
        until->tv_nsec += ms * ns_per_ms;
        until->tv_sec += until->tv_nsec / ns_per_s;
        until->tv_nsec %= ns_per_s;
    };
    struct timespec until;
#if CON_EXTENSIONS && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30) &&            \
    !defined(__SANITIZE_THREAD__)
    /* A wait on the monotonic clock, which no change of the date moves. */
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    later(&until);
    return pthread_mutex_clocklock(&calls, CLOCK_MONOTONIC, &until) == 0;
#elif CON_HAS_TIMEDLOCK
    if (clock_gettime(CLOCK_REALTIME, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    later(&until);
    return pthread_mutex_timedlock(&calls, &until) == 0;
#else
    /* No timed lock: the lock tried every millisecond until as long has
     * passed on the monotonic clock. */
    if (clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return pthread_mutex_trylock(&calls) == 0;
    later(&until);
    for (;;) {
        if (pthread_mutex_trylock(&calls) == 0)
            return true;
        struct timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec > until.tv_sec ||
            (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec))
            return false;
        const struct timespec pause = {0, ns_per_ms};
        nanosleep(&pause, nullptr);
    }
#endif
}

/* The lock, waited for no longer than a call can hold it, nor once its
 * holder has waited in a write for stalled_write_ms without the terminal
 * taking a byte (stopped by Ctrl+S, or a far end that reads nothing): that
 * wait may never end. */
bool wait_for_lock() {
    const int longest_ms = answer_wait_ms + 1000, slice_ms = 10, stalled_write_ms = 50;
    unsigned seen = state.writes_done;
    int stalled = 0;
    for (int waited = 0; waited < longest_ms; waited += slice_ms) {
        if (lock_within(slice_ms))
            return true;
        unsigned done = state.writes_done;
        if (!state.writing || done != seen) {
            seen = done;
            stalled = 0;
        } else if ((stalled += slice_ms) >= stalled_write_ms) {
            return false;
        }
    }
    return false;
}

/* The process's end, after the program's own exit handlers. */
__attribute__((destructor(101))) void at_end() {
    pid_t changer = state.changer;
    if (changer != 0 && changer != getpid())
        return;            /* a copy of another process's memory */
    bool inside = in_call; /* exit() from inside a call: the lock is this thread's */
    /* First: from here on the calls of other threads do nothing, so that
     * the lock comes as the call in progress ends, its request's answers
     * taken, even where a thread calls without a pause between its calls,
     * which a lock taken by tries would otherwise never find free. */
    ending = true;
    bool locked = !inside && wait_for_lock();
    if (locked)
        holds_end = holds_lock = true;
    /* Nothing left to give back, as after a program that drew in its
     * colours and set the default ones again: no system call more. An exit
     * from inside a call may come from inside a request's wait, whose
     * answers are awaited all the same. */
    if (changer == 0 || (!inside && state.look_changed == 0 && !state.settings_changed))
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

/* Under the lock, after con_give_back_console(): the look is drawn again
 * from the next drawing on, and the settings that the platform gave back
 * are set again where the terminal still has what they found; where the
 * program set others since, the platform's change ends there. */
void take_again() {
    int fd = held_terminal();
    if (fd < 0 || !in_foreground(fd))
        return; /* left for a call in the foreground */
    state.given_back = false;
    forget_look();
    struct termios now, found, set;
    if (!state.settings_changed || tcgetattr(fd, &now) != 0 || !state.settings_now.load(&set) ||
        same_settings(now, set))
        return;
    if (state.found.load(&found) && same_settings(now, found))
        set_settings(fd, set);
    else
        state.settings_changed = false;
}

} // namespace

bool lock_calls() {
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
            /* Once, under the lock (pthread_once() would cost a system call
             * at its first use). */
            static bool hooks_set;
            if (!hooks_set) {
                hooks_set = true;
                share_family(); /* where a constructor of the program's called first */
                pthread_atfork(before_fork, fork_done, after_fork_child);
            }
            if (state.given_back)
                take_again();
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
        state.changer = calling_process();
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

namespace {

/* The longest that giving back waits for the terminal to take its bytes,
 * which then go out at once on any link that moves: 30-odd bytes take
 * about 31 ms at 9600 baud. A link that takes none in that time (stopped
 * by Ctrl+S, or a far end that reads nothing) loses them, and the signal
 * takes effect at once all the same. */
const int give_back_wait_ms = 50;
const long give_back_retry_ns = 5000000; /* 5 ms between tries */

long long monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/* Writes what the terminal takes of the bytes within give_back_wait_ms,
 * never waiting on it longer. Async-signal-safe. The descriptor is made
 * non-blocking for these writes alone, and its flags are set back at once:
 * it is the platform's own open of the terminal, whose open file
 * description (and so its O_NONBLOCK) no descriptor of the program shares,
 * since it is close-on-exec; only a copy of the process made by fork()
 * shares it, whose own writes wait for the terminal where they find it
 * non-blocking (flush_out). */
void send_without_waiting(int fd, const char *bytes, size_t length) {
    int flags = length > 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0)
        return;
    bool blocking = !(flags & O_NONBLOCK);
    if (blocking && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return; /* a write could wait without end: none */
    long long until = -1;
    for (size_t done = 0; done < length;) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        long long now = monotonic_ms();
        if (until < 0)
            until = now + give_back_wait_ms;
        else if (now >= until)
            break; /* what is left is lost */
        struct timespec pause = {0, give_back_retry_ns};
        nanosleep(&pause, nullptr);
    }
    if (blocking)
        fcntl(fd, F_SETFL, flags);
}

} // namespace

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
    send_without_waiting(fd, bytes, length);
    /* The settings, whatever the link took of those bytes. */
    struct termios now, found;
    return state.settings_changed && tcgetattr(fd, &now) == 0 && found_under(now, &found) &&
           set_settings(fd, found);
}

void read_waits() {
    if (family != nullptr && reader_slot == 0)
        claim(family->readers, calling_process(), &reader_slot);
}

void read_ended() {
    if (reader_slot == 0)
        return;
    int self = calling_process();
    family->readers[reader_slot - 1].compare_exchange_strong(self, 0);
    reader_slot = 0;
}

bool ask_begins(uint32_t until) {
    if (family == nullptr)
        return true;
    pid_t self = calling_process();
    if (asker_slot == 0 && !claim(family->askers, self, &asker_slot))
        return true; /* more than the slots: asked unmarked, as before the record */
    family->asking_until[asker_slot - 1] = until;
    for (int k = 0; k < family_slots; ++k) {
        pid_t reader = family->readers[k];
        if (reader != 0 && reader != self && alive(reader)) {
            ask_ended();
            return false;
        }
    }
    return true;
}

void ask_ended() {
    if (asker_slot == 0)
        return;
    family->asking_until[asker_slot - 1] = 0;
    int self = calling_process();
    family->askers[asker_slot - 1].compare_exchange_strong(self, 0);
    asker_slot = 0;
}

void wait_for_askers() {
    const struct timespec pause = {0, 10 * 1000000L};
    while (another_asks())
        nanosleep(&pause, nullptr);
}

bool another_asks() {
    if (family == nullptr)
        return false;
    struct timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock); /* as deadline_word()'s */
    long long now = static_cast<long long>(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
    pid_t self = calling_process();
    for (int k = 0; k < family_slots; ++k) {
        pid_t asker = family->askers[k];
        uint32_t until = family->asking_until[k];
        if (asker != 0 && asker != self && until != 0 &&
            static_cast<int32_t>(until - static_cast<uint32_t>(now)) > 0)
            return true;
    }
    return false;
}

} // namespace terminal
} // namespace con

using namespace con::terminal;

/* Gives back what the handlers give back, through the same state, which is
 * atomic for them; the next call under the lock takes the terminal again. */
extern "C" void WINAPI con_give_back_console(const DWORD *) {
    int fd = held_terminal();
    if (fd < 0 || state.changer != getpid() || !in_foreground(fd))
        return;
    give_back(fd);
    state.given_back = true; /* for the next call that takes the lock */
}

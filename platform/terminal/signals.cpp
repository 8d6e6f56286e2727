/* The terminal given back on the signals that end or stop the process;
 * after a stop, or after another handler that let the process go on, it
 * is taken again.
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
 * and TSTP, TTIN and TTOU, which stop it; in front of whatever disposition
 * stood, except where the signal is ignored, which it stays. A handler
 * gives the terminal back first, then the signal goes on as the kernel
 * would have delivered it without the platform's handler:
 *   - to the default action, under the default disposition, raised again
 *     with the signal let through;
 *   - to the handler that stood before (the program's, its runtime's,
 *     another library's), called with the signal's own siginfo and context,
 *     under the mask that the kernel would have set for it (its sa_mask and
 *     the signal, over the mask that the signal found), reset to the
 *     default first where it asked for that (SA_RESETHAND).
 * When that handler returns, or a stop ends in the foreground, the settings
 * that the handler gave back are set again, and the next call, or a read
 * that is waiting, draws every cell this process set (console.cpp). A
 * handler that was put in place of the platform's while the signal went on,
 * or during a stop, is stood in front of again at the platform's next
 * change.
 *
 * Every handler is installed with SA_ONSTACK: on a thread that has an
 * alternate signal stack (every thread of Go's runtime, a goroutine's own
 * stack being too small for a signal's frame), it runs there, and so does
 * the handler it passes the signal on to. What the handler itself needs of
 * that stack, beyond the kernel's frame, stays under MINSIGSTKSZ
 * (tests/runtimes/signal_host.c measures it).
 * Everything that a handler reads of the platform's state is atomic, and
 * it gives back through the descriptor that the platform holds, which
 * needs none free.
 *
 * Another copy of the platform in the same process (a plugin that carries
 * the static library, beside the shared one) installs its handlers over
 * this one's: each copy's handler gives back what that copy changed, then
 * the signal goes on to the other's. A copy knows another's handler by the
 * note that every copy's object carries, and stands in front of it only as
 * its handlers first stand. Once its handlers stand, the object that holds
 * them is never unloaded, so that no handler, fork hook or end points into
 * code that dlclose() took away. */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
#include <ucontext.h>
#include <unistd.h>

#include "portable.h" /* <link.h> and ElfW() where objects are ELF */
#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
const int guarded_count = sizeof guarded / sizeof guarded[0];

/* The note of every copy: an ELF note, which the linker keeps in a loaded
 * segment of the object that holds it. */
const char mark_name[] = "con_guard"; /* with its NUL, 10 bytes, 12 with padding */
const uint32_t mark_type = 1;
struct mark_note {
    uint32_t name_size, description_size, type;
    char name[12];
};
#if defined(__ELF__)
__attribute__((section(".note.con_guard"), used, aligned(4)))
const mark_note mark = {sizeof mark_name, 0, mark_type, "con_guard"};
#endif

bool standing;
/* What stood before the platform's handler, one for each guarded signal:
 * where the signal goes on after the terminal is given back. Written by
 * guard_terminal() before the platform's handler stands in front of it,
 * and by a handler whose next one asked to be reset to the default. */
struct sigaction before[guarded_count];
/* Set by a handler once the signal went on to another handler that
 * returned, or after a stop: that handler may have put its own in place of
 * the platform's, which guard_terminal() then looks at again. */
shared_flag look_again{false};
/* While the handlers first stand, each installed with one system call that
 * gives back what stood before: until every one is installed and what
 * stood before is known, a signal that comes (on any thread) is only noted
 * in arrived, one bit for each guarded signal, and raised again once it
 * is known where it goes; one that was ignored is dropped, as it would
 * have been. */
shared_flag installing{false};
shared_flag arrived{0};

int index_of(int number) {
    int k = 0;
    while (k < guarded_count && guarded[k] != number)
        ++k;
    return k;
}

/* The signal's default action: the default disposition, the signal raised
 * again and let through; the platform's handler stands again if the
 * process goes on (a stop). */
void take_default_course(int number) {
    struct sigaction usual = {}, mine;
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(number, &usual, &mine);
    sigset_t just_this, mask;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, &mask);
    raise(number);
    /* Continued after a stop. */
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(number, &mine, nullptr);
}

/* The signal to the handler that stood before, as the kernel delivers it:
 * under the mask that the signal found, with the handler's own mask and,
 * unless it asked otherwise, the signal itself blocked. */
void pass_on(int number, int k, siginfo_t *info, void *context) {
    struct sigaction next = before[k];
    sigset_t mask = next.sa_mask;
    if (context != nullptr) {
        const sigset_t &found = static_cast<const ucontext_t *>(context)->uc_sigmask;
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(&found, s) == 1)
                sigaddset(&mask, s);
    }
    if (!(next.sa_flags & SA_NODEFER))
        sigaddset(&mask, number);
    if (next.sa_flags & SA_RESETHAND) {
        /* The kernel's reset to the default, behind the platform's handler,
         * which still gives the terminal back on the next one. */
        before[k].sa_handler = SIG_DFL;
        before[k].sa_flags = 0;
    }
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, &mask, &mine);
    if (next.sa_flags & SA_SIGINFO)
        next.sa_sigaction(number, info, context);
    else
        next.sa_handler(number);
    pthread_sigmask(SIG_SETMASK, &mine, nullptr);
}

void on_signal(int number, siginfo_t *info, void *context) {
    int saved_errno = errno;
    int k = index_of(number);
    if (installing) {
        /* Left for guard_terminal(), unless it has already taken the bits:
         * then this handler takes its own back, where it is still there. */
        arrived.fetch_or(1 << k);
        if (installing || !(arrived.fetch_and(~(1 << k)) & (1 << k))) {
            errno = saved_errno;
            return;
        }
    }
    /* A signal that was ignored when the handlers first stood, whose
     * handler was entered then and reaches this point only once it was put
     * back, stays ignored. */
    if (before[k].sa_handler == SIG_IGN && !(before[k].sa_flags & SA_SIGINFO)) {
        errno = saved_errno;
        return;
    }
    int fd = held_terminal();
    bool settings_given_back = fd >= 0 && in_foreground(fd) && give_back(fd);
    if (before[k].sa_handler == SIG_DFL && !(before[k].sa_flags & SA_SIGINFO))
        take_default_course(number);
    else
        pass_on(number, k, info, context);
    /* Continued after a stop, or the handler let the process go on. */
    if (settings_given_back)
        settings_after_stop();
    state.continued = true;
    look_again = true;
    errno = saved_errno;
}

#if defined(__ELF__)
/* Whether the loaded object that holds code carries the note of a copy. */
bool carries_mark(const void *code) {
    struct search {
        uintptr_t address;
        bool found;
    } wanted = {reinterpret_cast<uintptr_t>(code), false};
    auto look = [](struct dl_phdr_info *object, size_t, void *data) -> int {
        search *s = static_cast<search *>(data);
        bool holds = false;
        for (int i = 0; i < object->dlpi_phnum && !holds; ++i) {
            const ElfW(Phdr) &segment = object->dlpi_phdr[i];
            uintptr_t start = object->dlpi_addr + segment.p_vaddr;
            holds = segment.p_type == PT_LOAD && s->address >= start &&
                    s->address - start < segment.p_memsz;
        }
        if (!holds)
            return 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
            const ElfW(Phdr) &segment = object->dlpi_phdr[i];
            if (segment.p_type != PT_NOTE)
                continue;
            const char *at = reinterpret_cast<const char *>(object->dlpi_addr + segment.p_vaddr);
            for (size_t offset = 0; offset + sizeof(ElfW(Nhdr)) <= segment.p_memsz;) {
                ElfW(Nhdr) header;
                memcpy(&header, at + offset, sizeof header);
                if (header.n_namesz > segment.p_memsz || header.n_descsz > segment.p_memsz)
                    break; /* no note of any object's that could be read */
                size_t name_at = offset + sizeof header;
                size_t description_at = name_at + ((header.n_namesz + 3) & ~size_t{3});
                if (header.n_type == mark_type && header.n_namesz == sizeof mark_name &&
                    description_at <= segment.p_memsz &&
                    memcmp(at + name_at, mark_name, sizeof mark_name) == 0)
                    s->found = true;
                offset = description_at + ((header.n_descsz + 3) & ~size_t{3});
            }
        }
        return 1;
    };
    dl_iterate_phdr(look, &wanted);
    return wanted.found;
}
#else
/* No ELF notes to tell another copy's handler by: a handler is the
 * program's. */
bool carries_mark(const void *) { return false; }
#endif

bool is_mine(const struct sigaction &action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_signal;
}

/* Whether a handler is another copy's: code in another loaded object
 * that carries the note. One in this copy's own object is the program's,
 * where the program links the static library. */
bool another_copys(const void *code) {
    Dl_info theirs, mine;
    if (dladdr(code, &theirs) != 0 &&
        dladdr(reinterpret_cast<const void *>(&on_signal), &mine) != 0 &&
        theirs.dli_fbase == mine.dli_fbase)
        return false;
    return carries_mark(code);
}

/* A disposition that the platform stands in front of: any but an ignored
 * signal's and its own. Another copy's only as the handlers first stand:
 * that copy's handler, stood in front of this one's later, passes the
 * signal on to it in turn, and is left in front. */
bool to_stand_before(const struct sigaction &action, bool first) {
    if (is_mine(action))
        return false;
    const void *code = (action.sa_flags & SA_SIGINFO)
                           ? reinterpret_cast<const void *>(action.sa_sigaction)
                           : reinterpret_cast<const void *>(action.sa_handler);
    if (!(action.sa_flags & SA_SIGINFO) &&
        (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN ||
         action.sa_handler == SIG_ERR))
        return action.sa_handler == SIG_DFL;
    return first || !another_copys(code);
}

/* The object that holds this code stays loaded to the process's end. The
 * program itself always does, and is not opened again for it. */
void stay_loaded() {
#if defined(RTLD_NODELETE) && defined(RTLD_NOLOAD) && defined(RTLD_DEFAULT)
    Dl_info object;
    if (dladdr(reinterpret_cast<const void *>(&on_signal), &object) == 0 ||
        object.dli_fname == nullptr)
        return;
#if defined(__linux__) && defined(AT_PHDR)
    /* The program's own headers lie in its first loaded segment. */
    Dl_info program;
    const void *headers = reinterpret_cast<const void *>(getauxval(AT_PHDR));
    if (headers != nullptr && dladdr(headers, &program) != 0 &&
        program.dli_fbase == object.dli_fbase)
        return;
#endif
    /* dlopen() as the dynamic linker finds it, by its name: a reference to
     * the function itself makes glibc warn at every static link of the
     * library, and fails one with --fatal-warnings. A static program has
     * no other object that could hold this code, and finds none. */
    using open_function = void *(*)(const char *, int);
    auto open_object = reinterpret_cast<open_function>(dlsym(RTLD_DEFAULT, "dlopen"));
    if (open_object != nullptr)
        open_object(object.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

/* The platform's handler, to stand in front of what was found. */
struct sigaction handler_before(const struct sigaction &found) {
    struct sigaction handler = {};
    handler.sa_sigaction = on_signal;
    /* A system call that the signal interrupts is taken up again as the
     * handler behind would have had it. */
    bool restart = found.sa_handler == SIG_DFL && !(found.sa_flags & SA_SIGINFO);
    handler.sa_flags =
        SA_SIGINFO | SA_ONSTACK | (restart ? SA_RESTART : found.sa_flags & SA_RESTART);
    /* One handler at a time: another signal waits until the first has
     * given the terminal back. */
    sigemptyset(&handler.sa_mask);
    for (int signal_number : guarded)
        sigaddset(&handler.sa_mask, signal_number);
    return handler;
}

/* The handlers as they first stand: each installed in the call that reads
 * what stood before, one system call a signal where that was the default,
 * which is then the usual case; a signal that the program ignored is put
 * back as it was, and a handler of the program's that asked for no restart
 * of interrupted calls is stood in front of again with its flags. No
 * signal is held meanwhile (which would cost two calls, and hold it only
 * in this thread): one that comes before what stood is known waits in
 * arrived. */
void stand_first() {
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    const struct sigaction handler = handler_before(usual);
    installing = true;
    for (int k = 0; k < guarded_count; ++k) {
        struct sigaction found;
        if (sigaction(guarded[k], &handler, &found) != 0)
            continue;
        before[k] = found;
        if (!to_stand_before(found, true)) {
            sigaction(guarded[k], &found, nullptr);
            continue;
        }
        struct sigaction fitting = handler_before(found);
        if (fitting.sa_flags != handler.sa_flags)
            sigaction(guarded[k], &fitting, nullptr);
    }
    installing = false;
    int noted = arrived.exchange(0);
    for (int k = 0; k < guarded_count; ++k)
        if ((noted & (1 << k)) &&
            !(before[k].sa_handler == SIG_IGN && !(before[k].sa_flags & SA_SIGINFO)))
            raise(guarded[k]);
}

} // namespace

bool in_foreground(int fd) {
    pid_t foreground = tcgetpgrp(fd);
    return foreground == getpgrp() && (foreground != 0 || unseen_foreground_is_ours());
}

void guard_terminal() {
    /* Looked at when the handlers first stand, and again after a signal
     * went on and the process with it, which is when another handler may
     * have been put in place of the platform's. */
    if (standing && !look_again)
        return;
    bool first = !standing;
    standing = true;
    look_again = false;
    if (first) {
        stay_loaded();
        stand_first();
        return;
    }
    for (int k = 0; k < guarded_count; ++k) {
        struct sigaction found;
        if (sigaction(guarded[k], nullptr, &found) != 0 || !to_stand_before(found, first))
            continue;
        struct sigaction handler = handler_before(found);
        before[k] = found;
        sigaction(guarded[k], &handler, nullptr);
    }
}

void hold_signals(sigset_t *saved) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : ending_signals)
        sigaddset(&held, signal_number);
    sigaddset(&held, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &held, saved);
}

void release_signals(const sigset_t *saved) { pthread_sigmask(SIG_SETMASK, saved, nullptr); }

} // namespace terminal
} // namespace con

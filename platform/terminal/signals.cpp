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
 * Everything that a handler reads of the platform's state is atomic, and
 * it gives back through the descriptor that the platform holds, which
 * needs none free.
 *
 * Another copy of the platform in the same process (a plugin that carries
 * the static library, beside the shared one) installs its handlers over
 * this one's: each copy's handler gives back what that copy changed, then
 * the signal goes on to the other's. A copy knows another's handler by the
 * note that every copy's object carries. Once its handlers stand, the
 * object that holds them is never unloaded, so that no handler, fork hook
 * or end points into code that dlclose() took away. */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
#include <unistd.h>

#include "portable.h" /* <link.h> and ElfW() where objects are ELF */
#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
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
struct sigaction before[guarded_count];

void on_signal(int number) {
    int saved_errno = errno;
    int k = 0;
    while (k < guarded_count && guarded[k] != number)
        ++k;
    int fd = held_terminal();
    bool settings_given_back = fd >= 0 && in_foreground(fd) && give_back(fd);
    /* The signal's usual course: the disposition from before, raised again
     * with the signal let through. */
    struct sigaction mine;
    sigaction(number, &before[k], &mine);
    sigset_t just_this, mask;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, &mask);
    raise(number);
    /* Continued after a stop. */
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(number, &mine, nullptr);
    if (settings_given_back)
        settings_after_stop();
    state.continued = true;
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

/* A disposition that the platform may stand before: the default, or the
 * handler of another copy. */
bool replaceable(const struct sigaction &action) {
    if (action.sa_flags & SA_SIGINFO)
        return false;
    if (action.sa_handler == SIG_DFL)
        return true;
    return action.sa_handler != SIG_IGN && action.sa_handler != SIG_ERR &&
           carries_mark(reinterpret_cast<const void *>(action.sa_handler));
}

/* The object that holds this code stays loaded to the process's end. The
 * program itself always does, and is not opened again for it. */
void stay_loaded() {
#if defined(RTLD_NODELETE) && defined(RTLD_NOLOAD)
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
    dlopen(object.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace

bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void guard_terminal() {
    if (standing)
        return;
    standing = true;
    stay_loaded();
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
        if (replaceable(before[k]))
            sigaction(guarded[k], &handler, nullptr);
    }
}

void hold_signals(sigset_t *saved) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : ending)
        sigaddset(&held, signal_number);
    sigaddset(&held, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &held, saved);
}

void release_signals(const sigset_t *saved) { pthread_sigmask(SIG_SETMASK, saved, nullptr); }

} // namespace terminal
} // namespace con

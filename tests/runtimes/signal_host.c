/* A C program whose own handlers stand for SIGINT and SIGHUP before the
 * library's first change, with a thread that waits in a hidden read on an
 * alternate signal stack of its own, as every thread of Go's runtime has.
 * Run on a terminal of its own (cmake/in-pty): its group is orphaned there,
 * so the kernel discards a stop, and the stop handler runs its whole course
 * and returns.
 *
 *   signal_host REPORT
 *
 * It checks, and writes one line a finding to REPORT, "FAIL: ..." for each
 * fault, "end" last:
 *   - every handler that the library installed has SA_ONSTACK;
 *   - the library's handler stands in front of the program's;
 *   - the program's handler gets the signal as the kernel gives it: its
 *     siginfo (si_code, si_value) and a context, under its own sa_mask and
 *     the signal, and not the library's mask; once only where it asked for
 *     SA_RESETHAND;
 *   - the terminal's settings are given back when the program's handler
 *     runs, and the hidden read's are set again once it has returned;
 *   - the library's handler, and the program's behind it, run on the
 *     thread's alternate stack;
 *   - the deepest that the library's handler reaches into that stack,
 *     beyond what a handler of the program's own reaches there alone, on a
 *     stop and on a signal passed on: no more than MINSIGSTKSZ or 2 KiB.
 * The read is ended by a carriage return put into the terminal's input. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

enum {
    alternate_size = 64 * 1024, /* room for the kernel's frame and any handler */
    pattern = 0xA5,             /* what the stack holds where nothing reached */
    goroutine_stack = 2048,     /* the least that a new goroutine's stack has */
    queued_value = 47           /* the value sent with the queued signals */
};

static FILE *out;
static int failures;
static unsigned char *alternate;
static int tty = -1;

static void finding(const char *text) { fprintf(out, "%s\n", text), fflush(out); }
static void fault(const char *text) {
    fprintf(out, "FAIL: %s\n", text), fflush(out);
    ++failures;
}

/* What the program's handler saw, read once it has returned. */
static volatile sig_atomic_t seen_count, seen_code, seen_value, seen_context;
static volatile sig_atomic_t seen_own_mask, seen_signal_blocked, seen_library_mask;
static volatile sig_atomic_t seen_echo = -1, seen_on_alternate;
static volatile sig_atomic_t trivial_runs;

static int on_alternate(const void *address) {
    const unsigned char *at = address;
    return at >= alternate && at < alternate + alternate_size;
}

static int echo_on(void) {
    struct termios now;
    return tcgetattr(tty, &now) == 0 && (now.c_lflag & ECHO) != 0;
}

/* The program's own handler of SIGINT and SIGHUP. */
static void programs_handler(int number, siginfo_t *info, void *context) {
    sigset_t mask;
    volatile char here = 0;
    pthread_sigmask(SIG_SETMASK, NULL, &mask);
    ++seen_count;
    seen_code = info != NULL ? info->si_code : 0;
    seen_value = info != NULL ? info->si_value.sival_int : 0;
    seen_context = context != NULL;
    seen_own_mask = sigismember(&mask, SIGUSR1);
    seen_signal_blocked = sigismember(&mask, number);
    /* The library's handler blocks the other guarded signals while it
     * runs; the kernel would not have blocked them for this one. */
    seen_library_mask = sigismember(&mask, number == SIGINT ? SIGTERM : SIGINT);
    seen_echo = echo_on();
    seen_on_alternate = on_alternate((const void *)&here);
}

/* A handler that does nothing: what the kernel's frame and a handler of
 * the program's own take of the stack. */
static void trivial_handler(int number, siginfo_t *info, void *context) {
    volatile char here = 0;
    (void)number, (void)info, (void)context;
    (void)here;
    ++trivial_runs;
}

static void fill_alternate(void) { memset(alternate, pattern, alternate_size); }

/* How deep into the alternate stack anything reached, from its top. */
static size_t reached(void) {
    size_t low = 0;
    while (low < alternate_size && alternate[low] == pattern)
        ++low;
    return alternate_size - low;
}

static volatile int reader_ready;
static pthread_t reader;
static const char *read_result;

static void *reads(void *unused) {
    stack_t stack;
    (void)unused;
    stack.ss_sp = alternate;
    stack.ss_size = alternate_size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, NULL) != 0)
        return NULL;
    reader_ready = 1;
    read_result = con_read_hidden("PIN: ");
    /* The stack is the program's to free, not the thread's end's. */
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, NULL);
    return NULL;
}

static void wait_until(int (*done)(void), const char *what) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (done())
            return;
        usleep(10000);
    }
    fprintf(out, "FAIL: timed out waiting for %s\n", what);
    fprintf(out, "end\n");
    exit(1);
}

static int echo_off(void) { return reader_ready && !echo_on(); }
static int one_seen(void) { return seen_count >= 1; }
static int trivial_ran(void) { return trivial_runs >= 1; }

/* A signal to the reading thread, and the depth that the handlers reached
 * on its alternate stack. The thread's next handler only runs once the
 * last has returned: each waits for the signal's handler to be done. */
static size_t depth_of(int number, int (*done)(void), const char *what) {
    union sigval value;
    value.sival_int = queued_value;
    fill_alternate();
    pthread_sigqueue(reader, number, value);
    wait_until(done, what);
    usleep(50000); /* the handler's last steps after the mark it leaves */
    return reached();
}

/* SA_RESETHAND: a child of fork() gets SIGHUP twice; the program's
 * handler sees the first, the default action ends it on the second. */
static void reset_hand_check(void) {
    int channel[2];
    if (pipe(channel) != 0)
        return;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        raise(SIGHUP);
        char count = (char)('0' + seen_count);
        write(channel[1], &count, 1);
        raise(SIGHUP);
        _exit(0);
    }
    close(channel[1]);
    char count = '?';
    int status = 0;
    read(channel[0], &count, 1);
    close(channel[0]);
    waitpid(child, &status, 0);
    char line[96];
    snprintf(line, sizeof line, "SA_RESETHAND: handler ran %c time(s), then %s", count,
             WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP ? "the default action"
                                                               : "no default action");
    finding(line);
    if (count != '1' || !WIFSIGNALED(status) || WTERMSIG(status) != SIGHUP)
        fault("a handler with SA_RESETHAND behind the library's is not reset to the default");
}

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    out = fopen(argv[1], "w");
    if (out == NULL)
        return 2;
    alternate = malloc(alternate_size);
    tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (alternate == NULL || tty < 0)
        return 2;

    /* The program's handlers, before the library's first change: INT with
     * SIGUSR1 in its mask, HUP reset to the default by the kernel. */
    struct sigaction own;
    memset(&own, 0, sizeof own);
    own.sa_sigaction = programs_handler;
    own.sa_flags = SA_SIGINFO;
    sigemptyset(&own.sa_mask);
    sigaddset(&own.sa_mask, SIGUSR1);
    sigaction(SIGINT, &own, NULL);
    own.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigaction(SIGHUP, &own, NULL);
    struct sigaction trivial;
    memset(&trivial, 0, sizeof trivial);
    trivial.sa_sigaction = trivial_handler;
    trivial.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&trivial.sa_mask);
    sigaction(SIGUSR2, &trivial, NULL);

    /* The library's first changes: colours and a hidden cursor. */
    con_set_foreground(15);
    con_set_background(4);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string("signal host");

    const int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
    const char *names[] = {"INT", "TERM", "HUP", "QUIT", "TSTP", "TTIN", "TTOU"};
    for (int k = 0; k < 7; ++k) {
        struct sigaction now;
        sigaction(guarded[k], NULL, &now);
        int handled = (now.sa_flags & SA_SIGINFO) ? 1 : now.sa_handler != SIG_DFL;
        char line[96];
        snprintf(line, sizeof line, "%s: %s, SA_ONSTACK %s", names[k],
                 !handled                               ? "default"
                 : now.sa_sigaction == programs_handler ? "the program's handler"
                                                        : "the library's handler",
                 now.sa_flags & SA_ONSTACK ? "set" : "not set");
        finding(line);
        if (!handled || now.sa_sigaction == programs_handler)
            fault("the library's handler does not stand for every signal it guards");
        if (!(now.sa_flags & SA_ONSTACK))
            fault("a handler of the library's has no SA_ONSTACK");
    }

    reset_hand_check();
    seen_count = 0;

    pthread_create(&reader, NULL, reads, NULL);
    wait_until(echo_off, "the hidden read");

    size_t baseline = depth_of(SIGUSR2, trivial_ran, "the trivial handler");

    /* The stop, which the kernel discards here after the library's handler
     * raised it: its whole course runs on the reading thread. */
    fill_alternate();
    pthread_kill(reader, SIGTSTP);
    usleep(300000); /* its whole course: no mark of its end to wait for */
    size_t stop_depth = reached();
    if (echo_on())
        fault("after the stop's handler the hidden read's settings are not set again");

    size_t chained_depth = depth_of(SIGINT, one_seen, "the program's SIGINT handler");
    usleep(100000);
    char line[160];
    snprintf(line, sizeof line,
             "SIGINT to the program's handler: %d time(s), si_code %d, si_value %d, context %s",
             (int)seen_count, (int)seen_code, (int)seen_value, seen_context ? "given" : "none");
    finding(line);
    if (seen_count != 1 || seen_code != SI_QUEUE || seen_value != queued_value || !seen_context)
        fault("the program's handler did not get the signal's own siginfo and context");
    snprintf(line, sizeof line, "its mask: its own sa_mask %s, the signal %s, the library's %s",
             seen_own_mask ? "blocked" : "open", seen_signal_blocked ? "blocked" : "open",
             seen_library_mask ? "blocked" : "open");
    finding(line);
    if (!seen_own_mask || !seen_signal_blocked || seen_library_mask)
        fault("the program's handler ran under another mask than the kernel's");
    finding(seen_echo == 1 ? "in the program's handler: settings given back"
                           : "in the program's handler: the read's settings");
    if (seen_echo != 1)
        fault("the terminal was not given back before the program's handler ran");
    if (!seen_on_alternate)
        fault("the handlers did not run on the thread's alternate signal stack");
    if (echo_on())
        fault("after the program's handler returned the read is no longer hidden");

    /* The read ends with Enter. */
    char enter = '\r';
    ioctl(tty, TIOCSTI, &enter);
    pthread_join(reader, NULL);

    long stop_own = (long)stop_depth - (long)baseline;
    long chained_own = (long)chained_depth - (long)baseline;
    snprintf(line, sizeof line,
             "stack reached: %zu by the kernel's frame and a handler of the program's, "
             "%ld more by the library's on a stop, %ld more on a signal passed on",
             baseline, stop_own, chained_own);
    finding(line);
#if defined(UNDER_ASAN)
    finding("not held to the limit: AddressSanitizer's frames are larger");
#else
    long limit = goroutine_stack < MINSIGSTKSZ ? goroutine_stack : MINSIGSTKSZ;
    if (stop_own > limit || chained_own > limit)
        fault("the library's handler needs more of the stack than a small alternate stack has");
#endif
    if (stop_depth == 0 || chained_depth <= baseline)
        fault("the handlers left no trace on the alternate stack");
    fprintf(out, "end\n");
    fclose(out);
    return failures == 0 ? 0 : 1;
}

/* Programs of the shapes that other people's programs have, each using the
 * library as a guest; driven by guest.py on a pseudo-terminal that
 * play_terminal.py plays. Each reports to the file named by its second
 * argument.
 *
 *   guest fork_exit REPORT  hides the cursor, then waits in a hidden read
 *                        while a thread forks a worker that ends by exit()
 *                        0.3 s later; reports the line read
 *   guest fork_term REPORT  the same, the worker killed by SIGTERM
 *   guest fork_ask REPORT  the same, the worker asking for the cursor's
 *                        row three times, with standard output between,
 *                        then ending by exit()
 *   guest fork_first REPORT  hides the cursor and forks a worker, then
 *                        waits in a hidden read; the worker, made before
 *                        the read, asks for the cursor's row three times
 *                        0.2 s later, with standard output between, and
 *                        ends by exit(); reports the line read
 *   guest fork_asks_first REPORT  the same, the worker asking at once and
 *                        the read starting 0.1 s later, while the worker
 *                        waits for the answers
 *   guest raw_first REPORT  turns raw mode on itself, draws a line at the
 *                        cursor's row, and puts back the settings it found
 *   guest menu REPORT    prints a menu, draws with the library, then reads
 *                        the choice with fgets; reports the line read
 *   guest raw_key REPORT  in raw mode of its own: draws, then reads one key
 *                        from standard input; reports its byte in hex
 *   guest thread_exit REPORT  main returns while a thread draws a status
 *                        line in colour, 0.1 s after its first drawing
 *   guest atexit_first REPORT  an exit handler, registered at load, draws
 *                        in colour after main has drawn
 *   guest rows REPORT    the cursor's row three times, with standard output
 *                        between; reports them on a line
 *   guest log REPORT LOG  50 times a line written to LOG, then a dot
 *                        written with the library
 *   guest clear REPORT   a clear of the screen in blue, its first call,
 *                        0.6 s after its start
 *   guest alarm REPORT   draws for 0.5 s while SIGALRM, every millisecond,
 *                        has a handler that writes with the library
 *   guest alarm_first REPORT  draws, its first call of the library
 *                        interrupted inside the library's setting up by
 *                        SIGALRM, whose handler writes with the library;
 *                        reports "raised" once the signal came there
 *   guest alarm_read REPORT  a hidden read while SIGALRM, every
 *                        millisecond, has a handler that does nothing;
 *                        reports the line read in hex
 *   guest alarm_exit REPORT  draws in colour until a SIGALRM handler ends
 *                        the process by exit(), from inside a call
 *   guest endless REPORT  reports its pid, then draws in colour without end
 *                        while a thread waits in a hidden read, so that the
 *                        read's settings are in force
 *   guest endless_exit REPORT  reports its pid, then draws in colour
 *                        without end, until a SIGUSR1 handler ends the
 *                        process by exit(), from inside a call
 *   guest endless_return REPORT  reports its pid, then a thread draws in
 *                        colour without end, and main returns once SIGUSR1
 *                        has come
 *   guest ask REPORT [MS]  the cursor's row as its first output, then
 *                        "drawn" there; waits MS ms more, then reports the
 *                        row
 *   guest typed_ask REPORT  waits 0.6 s, asks for the cursor's row, then
 *                        reports it and whether the terminal echoes and
 *                        edits lines: "ROW echo|-echo icanon|-icanon"
 *
 * Each reports "done" as its last line when it gets to its end. */
#define _GNU_SOURCE /* RTLD_NEXT */
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console.h"

static FILE *report;

static void wait_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

enum worker { ends_by_exit, ends_by_term, asks_and_exits };
static enum worker worker_does;

static void *start_worker(void *unused) {
    (void)unused;
    wait_ms(200); /* the read is waiting by then */
    pid_t worker = fork();
    if (worker == 0) {
        if (worker_does == asks_and_exits) {
            /* Asked three times: standard output between has the terminal
             * asked again. */
            for (int i = 0; i < 3; ++i) {
                printf(".");
                fflush(stdout);
                con_cursor_row();
            }
            exit(0);
        }
        wait_ms(300);
        if (worker_does == ends_by_term)
            raise(SIGTERM);
        exit(0);
    }
    waitpid(worker, NULL, 0);
    return NULL;
}

static void fork_during_read(enum worker does) {
    pthread_t thread;
    worker_does = does;
    con_set_foreground(12);
    con_write_string("worker ");
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    pthread_create(&thread, NULL, start_worker, NULL);
    const char *pin = con_read_hidden("PIN: ");
    fprintf(report, "%s\n", pin);
    pthread_join(thread, NULL);
    con_set_foreground(7);
    con_set_cursor_shape(CON_CURSOR_NORMAL);
}

static void fork_before_read(int worker_first) {
    con_set_foreground(12);
    con_write_string("worker ");
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    pid_t worker = fork();
    if (worker == 0) {
        wait_ms(worker_first ? 0 : 200); /* the parent's read is waiting by then */
        for (int i = 0; i < 3; ++i) {
            printf(".");
            fflush(stdout);
            con_cursor_row();
        }
        exit(0);
    }
    if (worker_first)
        wait_ms(100); /* the worker waits for its answers by then */
    const char *pin = con_read_hidden("PIN: ");
    fprintf(report, "%s\n", pin);
    waitpid(worker, NULL, 0);
    con_set_foreground(7);
    con_set_cursor_shape(CON_CURSOR_NORMAL);
}

static void draw_line(void) {
    con_goto(1, con_cursor_row());
    con_set_foreground(10);
    con_write_string("drawn");
    con_set_foreground(7);
}

static void raw_first(void) {
    struct termios found, raw;
    tcgetattr(0, &found);
    raw = found;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    draw_line();
    tcsetattr(0, TCSANOW, &found);
}

static void menu(void) {
    char line[64] = "";
    printf("1) one\n2) two\nchoice: ");
    fflush(stdout);
    con_set_foreground(14);
    con_write_string("*");
    con_set_foreground(7);
    if (fgets(line, sizeof line, stdin) == NULL)
        strcpy(line, "(none)\n");
    fprintf(report, "%s", line);
}

static void raw_key(void) {
    struct termios found, raw;
    unsigned char key = 0;
    tcgetattr(0, &found);
    raw = found;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 30; /* 3 s, then no key */
    tcsetattr(0, TCSANOW, &raw);
    draw_line();
    ssize_t got = read(0, &key, 1);
    tcsetattr(0, TCSANOW, &found);
    if (got == 1)
        fprintf(report, "%02x\n", key);
    else
        fprintf(report, "none\n");
}

static atomic_int status_drawn; /* the thread has drawn once */

/* A status line: once where the cursor stands, then again and again at
 * the start of row 2. */
static void *draw_status(void *unused) {
    (void)unused;
    for (int i = 0;; ++i) {
        if (i > 0)
            con_goto(1, 2);
        con_set_foreground(9 + i % 6);
        con_set_background(1);
        con_write_string("status ");
        status_drawn = 1;
    }
    return NULL;
}

static void thread_exit(void) {
    pthread_t thread;
    pthread_create(&thread, NULL, draw_status, NULL);
    while (!status_drawn)
        wait_ms(10);
    wait_ms(100);
    fprintf(report, "done\n");
    fclose(report);
    exit(0); /* as main returning does, while the thread draws */
}

static int draws_at_exit;

static void late_drawing(void) {
    if (!draws_at_exit)
        return;
    con_set_foreground(15);
    con_set_background(4);
    con_write_string("bye");
}

__attribute__((constructor)) static void at_load(void) { atexit(late_drawing); }

static void atexit_first(void) {
    draws_at_exit = 1;
    con_set_foreground(12);
    con_write_string("main ");
    con_set_foreground(7);
}

static void rows(void) {
    int row[3];
    for (int i = 0; i < 3; ++i) {
        printf("%c", 'a' + i);
        fflush(stdout);
        row[i] = con_cursor_row();
    }
    fprintf(report, "%d %d %d\n", row[0], row[1], row[2]);
}

static void log_writes(const char *path) {
    FILE *log = fopen(path, "w");
    if (log == NULL)
        return;
    setvbuf(log, NULL, _IONBF, 0);
    for (int i = 0; i < 50; ++i) {
        fprintf(log, "log line %d\n", i);
        con_write_string(".");
    }
    fclose(log);
}

static void clear_blue(void) {
    wait_ms(600); /* keys typed at 0.3 s wait in the input by then */
    con_set_background(1);
    con_clear_screen();
    con_set_background(0);
    con_write_string("cleared");
}

/* SIGALRM's handler, with interrupted calls taken up again. */
static void on_sigalrm(void (*handler)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, NULL);
}

/* SIGALRM every millisecond when on, none when off. */
static void every_ms_alarm(int on) {
    struct itimerval every_ms = {{0, 1000}, {0, 1000}}, off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, on ? &every_ms : &off, NULL);
}

static void on_alarm(int number) {
    (void)number;
    con_write_string("!");
}

static void alarm_drawing(void) {
    on_sigalrm(on_alarm);
    every_ms_alarm(1);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        con_goto(1, 3);
        con_set_foreground(11);
        con_write_string("drawing");
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 500);
    every_ms_alarm(0);
    con_set_foreground(7);
}

/* The C library's registration of fork hooks, which raises once_signal,
 * once it is set, before it registers: the library registers its hooks in
 * its setting up at its first call (pthread_atfork() of glibc, linked into
 * the library, calls this one). Not under ThreadSanitizer, whose own
 * hooks of fork stand in the way. */
#if defined(__SANITIZE_THREAD__)
#define ATFORK_WRAPPED 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ATFORK_WRAPPED 0
#endif
#endif
#ifndef ATFORK_WRAPPED
#define ATFORK_WRAPPED 1
#endif
static volatile sig_atomic_t once_signal; /* 0 for none */
static int once_raised;

#if ATFORK_WRAPPED
int __register_atfork(void (*prepare)(void), void (*parent)(void), void (*child)(void),
                      void *owner) {
    static int (*real)(void (*)(void), void (*)(void), void (*)(void), void *);
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "__register_atfork");
    if (once_signal != 0) {
        int number = once_signal;
        once_signal = 0;
        once_raised = 1;
        raise(number); /* its handler runs before raise() returns */
    }
    return real(prepare, parent, child, owner);
}
#endif

static void alarm_first(void) {
    on_sigalrm(on_alarm);
    once_signal = SIGALRM;
    con_goto(1, 3);
    once_signal = 0;
    con_set_foreground(11);
    con_write_string("drawing");
    con_set_foreground(7);
    fprintf(report, "%s\n", once_raised ? "raised" : "not raised");
}

static void on_alarm_quietly(int number) { (void)number; }

static void alarm_read(void) {
    on_sigalrm(on_alarm_quietly);
    every_ms_alarm(1);
    const char *line = con_read_hidden("PIN: ");
    every_ms_alarm(0);
    for (; *line; ++line)
        fprintf(report, "%02x", (unsigned char)*line);
    fprintf(report, "\n");
}

static void on_alarm_exit(int number) {
    (void)number;
    fprintf(report, "done\n");
    exit(0);
}

static void alarm_exit(void) {
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = on_alarm_exit;
    sigaction(SIGALRM, &handler, NULL);
    struct itimerval once = {{0, 0}, {0, 200000}};
    setitimer(ITIMER_REAL, &once, NULL);
    for (int i = 0;; ++i) {
        con_set_foreground(9 + i % 6);
        con_write_string("until the alarm ");
    }
}

static void *read_hidden(void *unused) {
    (void)unused;
    con_read_hidden("PIN: ");
    return NULL;
}

static void endless(void) {
    pthread_t thread;
    fprintf(report, "pid %d\n", (int)getpid());
    pthread_create(&thread, NULL, read_hidden, NULL);
    wait_ms(100); /* the read waits by then */
    for (int i = 0;; ++i) {
        con_set_foreground(9 + i % 6);
        con_write_string("endless ");
    }
}

static void on_usr1_exit(int number) {
    (void)number;
    fprintf(report, "done\n");
    exit(0);
}

static void endless_exit(void) {
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = on_usr1_exit;
    sigaction(SIGUSR1, &handler, NULL);
    fprintf(report, "pid %d\n", (int)getpid());
    for (int i = 0;; ++i) {
        con_set_foreground(9 + i % 6);
        con_write_string("endless ");
    }
}

static volatile sig_atomic_t usr1_came;

static void on_usr1(int number) {
    (void)number;
    usr1_came = 1;
}

static void *draw_endlessly(void *unused) {
    (void)unused;
    for (int i = 0;; ++i) {
        con_set_foreground(9 + i % 6);
        con_write_string("endless ");
    }
    return NULL;
}

static void endless_return(void) {
    pthread_t thread;
    signal(SIGUSR1, on_usr1);
    fprintf(report, "pid %d\n", (int)getpid());
    pthread_create(&thread, NULL, draw_endlessly, NULL);
    while (!usr1_came)
        wait_ms(10);
}

static void ask(const char *pause_ms) {
    int row = con_cursor_row();
    con_goto(1, row);
    con_write_string("drawn");
    if (pause_ms != NULL)
        wait_ms(atol(pause_ms));
    fprintf(report, "%d\n", row);
}

static void typed_ask(void) {
    wait_ms(600); /* keys typed at 0.3 s wait in the input by then */
    int row = con_cursor_row();
    struct termios now;
    tcgetattr(0, &now);
    fprintf(report, "%d %s %s\n", row, now.c_lflag & ECHO ? "echo" : "-echo",
            now.c_lflag & ICANON ? "icanon" : "-icanon");
}

int main(int argc, char **argv) {
    if (argc < 3 || (report = fopen(argv[2], "w")) == NULL)
        return 2;
    setvbuf(report, NULL, _IONBF, 0);
    const char *shape = argv[1];
    if (strcmp(shape, "fork_exit") == 0)
        fork_during_read(ends_by_exit);
    else if (strcmp(shape, "fork_term") == 0)
        fork_during_read(ends_by_term);
    else if (strcmp(shape, "fork_ask") == 0)
        fork_during_read(asks_and_exits);
    else if (strcmp(shape, "fork_first") == 0)
        fork_before_read(0);
    else if (strcmp(shape, "fork_asks_first") == 0)
        fork_before_read(1);
    else if (strcmp(shape, "raw_first") == 0)
        raw_first();
    else if (strcmp(shape, "menu") == 0)
        menu();
    else if (strcmp(shape, "raw_key") == 0)
        raw_key();
    else if (strcmp(shape, "thread_exit") == 0)
        thread_exit();
    else if (strcmp(shape, "atexit_first") == 0)
        atexit_first();
    else if (strcmp(shape, "rows") == 0)
        rows();
    else if (strcmp(shape, "log") == 0 && argc > 3)
        log_writes(argv[3]);
    else if (strcmp(shape, "clear") == 0)
        clear_blue();
    else if (strcmp(shape, "alarm") == 0)
        alarm_drawing();
    else if (strcmp(shape, "alarm_first") == 0)
        alarm_first();
    else if (strcmp(shape, "alarm_read") == 0)
        alarm_read();
    else if (strcmp(shape, "alarm_exit") == 0)
        alarm_exit();
    else if (strcmp(shape, "endless") == 0)
        endless();
    else if (strcmp(shape, "endless_exit") == 0)
        endless_exit();
    else if (strcmp(shape, "endless_return") == 0)
        endless_return();
    else if (strcmp(shape, "ask") == 0)
        ask(argc > 3 ? argv[3] : NULL);
    else if (strcmp(shape, "typed_ask") == 0)
        typed_ask();
    else
        return 2;
    fprintf(report, "done\n");
    return 0;
}

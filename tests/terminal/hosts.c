/* Programs that host the library in the shapes that lifecycles, processes,
 * descriptors, sizes and encodings give it; driven by hosts.py on a
 * pseudo-terminal that play_terminal.py plays, like guest.c. Each reports
 * to the file named by its second argument, "done" last when it gets to its
 * end. The program links the static library; LIBRARY is the shared one,
 * loaded as a plugin would load it.
 *
 *   hosts unload REPORT LIBRARY  loads the shared library, draws in colour
 *                        with it, unloads it, then raises TSTP, which the
 *                        handlers take and the orphaned process group of
 *                        the played shell then ignores
 *   hosts twice REPORT LIBRARY FIRST  two copies, the static one and the
 *                        loaded one: FIRST ("static" or "loaded") draws,
 *                        the other sets the block shape, hides the cursor
 *                        and waits in a hidden read that SIGTERM ends
 *   hosts twice_stopped REPORT LIBRARY  two copies: the static one draws,
 *                        then the loaded one, whose handlers stand in
 *                        front; TSTP, which the orphaned process group
 *                        ignores, has both look again at their next call;
 *                        the static one draws again and waits in a hidden
 *                        read that SIGTERM ends
 *   hosts early REPORT   a constructor that runs before the library's own
 *                        objects sets colour 12, hides the cursor and
 *                        writes; main reports the attribute
 *   hosts fork_draws REPORT  draws hidden in colour 12, forks a worker that
 *                        draws with the cursor shown in colour 10 and
 *                        exits, then writes "after"
 *   hosts alarm_fork REPORT  forks again and again for 0.5 s while SIGALRM,
 *                        every millisecond, has a handler that draws at
 *                        row 5
 *   hosts handler_forks REPORT  draws for 0.5 s while SIGALRM has a handler
 *                        that forks, and now and then calls system()
 *   hosts alarm_threads REPORT  two threads draw for 0.5 s while SIGALRM,
 *                        every millisecond, has a handler that writes at
 *                        row 5 with the library
 *   hosts stderr_closed REPORT LOG  started with standard error closed:
 *                        draws, reports whether descriptor 2 is still
 *                        closed, opens LOG as stderr, logs, draws, logs
 *   hosts no_fds REPORT END  draws hidden in colour, then opens files until
 *                        none is left; END "exit" returns, "term" waits in
 *                        a hidden read that SIGTERM ends
 *   hosts typed_ahead REPORT  sleeps 1 s, then draws at the cursor's row
 *   hosts stderr_rows REPORT  the cursor's row three times, with standard
 *                        error between; reports them on a line
 *   hosts size REPORT    draws, and reports the screen's width and height
 *                        as the record gives them, and the cursor's row
 *   hosts text REPORT    writes "\xDB2J caf\xE9" in colour 11
 *   hosts keys REPORT    a narrow hidden read, then a wide one ("PIN: " and
 *                        "Wide: "), each reported on a line in hexadecimal
 *   hosts thread_read REPORT  reports its pid, then waits while a thread
 *                        reads hidden; reports the line read
 *   hosts settings REPORT END  waits in a hidden read while another thread
 *                        changes the terminal's settings (no ECHOKE) and
 *                        reports them as stty -g does; END "exit"
 *                        returns after the read, "term" is ended by SIGTERM
 *                        during it
 *   hosts own_group REPORT  writes, moves to a child's process group and
 *                        gives it the terminal's foreground, writes, moves
 *                        back and gives the foreground back, writes
 *   hosts fork_group REPORT  draws "parent " in colour 12, then forks a
 *                        child that moves to a process group of its own
 *                        and draws "child " hidden in colour 10 from
 *                        there; reports "apart" when the child ended by
 *                        itself, "stopped" when the terminal stopped it
 *   hosts fork_output REPORT  draws "parent ", then forks a child that
 *                        prints "abc" through standard output and writes
 *                        "X" with the library
 *   hosts exit_in_ask REPORT  draws in colour 12; a thread prints "." and
 *                        asks for the cursor's row, and main returns 0.1 s
 *                        after the print, while the thread waits for the
 *                        answer
 *   hosts reopened REPORT  draws, then forks a child that opens a file at
 *                        the kept terminal's descriptor, leaves the
 *                        terminal by setsid() and draws again; reports
 *                        "still open" when the file is still at that
 *                        descriptor after, "closed" otherwise
 *   hosts given_back REPORT  draws "first " hidden in colour 12, gives the
 *                        terminal back with con_give_back() twice, then
 *                        draws "again " the same way */
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

static long ms_since(const struct timespec *start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* The functions of a loaded copy. */
struct copy {
    void (*set_foreground)(int);
    void (*set_cursor_shape)(int);
    void (*write_string)(const char *);
    const char *(*read_hidden)(const char *);
};

static void *load(const char *path, struct copy *functions) {
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(report, "dlopen: %s\n", dlerror());
        exit(3);
    }
    *(void **)&functions->set_foreground = dlsym(library, "con_set_foreground");
    *(void **)&functions->set_cursor_shape = dlsym(library, "con_set_cursor_shape");
    *(void **)&functions->write_string = dlsym(library, "con_write_string");
    *(void **)&functions->read_hidden = dlsym(library, "con_read_hidden");
    return library;
}

static void unload(const char *path) {
    struct copy loaded;
    void *library = load(path, &loaded);
    loaded.set_foreground(12);
    loaded.write_string("plugin ");
    loaded.set_foreground(7);
    dlclose(library);
    raise(SIGTSTP);
    fprintf(report, "after the stop\n");
}

static void *terminate_later(void *unused) {
    (void)unused;
    wait_ms(500);
    kill(getpid(), SIGTERM);
    return NULL;
}

static void twice(const char *path, const char *first) {
    struct copy loaded;
    load(path, &loaded);
    pthread_t thread;
    if (strcmp(first, "static") == 0) {
        con_set_foreground(14);
        con_write_string("host ");
        loaded.set_cursor_shape(CON_CURSOR_SOLID);
        loaded.set_cursor_shape(CON_CURSOR_HIDDEN);
        pthread_create(&thread, NULL, terminate_later, NULL);
        loaded.read_hidden("PIN: ");
    } else {
        loaded.set_foreground(14);
        loaded.write_string("plugin ");
        con_set_cursor_shape(CON_CURSOR_SOLID);
        con_set_cursor_shape(CON_CURSOR_HIDDEN);
        pthread_create(&thread, NULL, terminate_later, NULL);
        con_read_hidden("PIN: ");
    }
    fprintf(report, "the read ended\n");
}

static void twice_stopped(const char *path) {
    struct copy loaded;
    load(path, &loaded);
    con_set_foreground(14);
    con_write_string("host ");
    loaded.set_foreground(10);
    loaded.write_string("plugin ");
    raise(SIGTSTP);
    con_write_string("again ");
    pthread_t thread;
    pthread_create(&thread, NULL, terminate_later, NULL);
    con_read_hidden("PIN: ");
    fprintf(report, "the read ended\n");
}

static int early_shape;

/* glibc gives constructors the program's arguments. */
__attribute__((constructor)) static void before_main(int argc, char **argv) {
    early_shape = argc > 1 && strcmp(argv[1], "early") == 0;
    if (!early_shape)
        return;
    con_set_foreground(12);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string("early ");
}

static void early(void) {
    con_text_info info;
    con_get_text_info(&info);
    con_write_string("main");
    fprintf(report, "%d\n", info.attribute);
}

static void fork_draws(void) {
    con_set_foreground(12);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string("parent ");
    pid_t worker = fork();
    if (worker == 0) {
        con_set_foreground(10);
        con_set_cursor_shape(CON_CURSOR_NORMAL);
        con_write_string("child ");
        exit(0);
    }
    waitpid(worker, NULL, 0);
    con_write_string("after");
    con_set_foreground(7);
    con_set_cursor_shape(CON_CURSOR_NORMAL);
}

/* At its place: a handler's call that takes the lock allocates nothing,
 * neither a first model nor a scroll's room. */
static void on_alarm_place(int number) {
    (void)number;
    con_goto(1, 5);
    con_write_string("!");
}

static void on_alarm_fork(int number) {
    (void)number;
    static int count;
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child > 0)
        waitpid(child, NULL, 0);
    if (++count % 50 == 0 && system("true") != 0)
        fprintf(report, "system failed\n");
}

static void every_ms(void (*handler)(int), long microseconds) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, NULL);
    struct itimerval every = {{0, microseconds}, {0, microseconds}};
    setitimer(ITIMER_REAL, &every, NULL);
}

static void timer_off(void) {
    struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, NULL);
}

static void alarm_fork(void) {
    con_write_string("start");
    every_ms(on_alarm_place, 1000);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int forks = 0;
    while (ms_since(&start) < 500) {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        if (child > 0) {
            waitpid(child, NULL, 0);
            ++forks;
        }
    }
    timer_off();
    con_write_string("forked");
    fprintf(report, "%s\n", forks > 0 ? "forked" : "no fork");
}

static void handler_forks(void) {
    every_ms(on_alarm_fork, 2000);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (ms_since(&start) < 500) {
        con_goto(1, 3);
        con_set_foreground(11);
        con_write_string("drawing");
    }
    timer_off();
    con_set_foreground(7);
}

static void *draw_row(void *row) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (ms_since(&start) < 500) {
        con_goto(1, *(int *)row);
        con_set_foreground(9 + *(int *)row);
        con_write_string("threads");
    }
    return NULL;
}

static void alarm_threads(void) {
    con_write_string("start");
    every_ms(on_alarm_place, 1000);
    int rows[2] = {3, 4};
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i)
        pthread_create(&threads[i], NULL, draw_row, &rows[i]);
    for (int i = 0; i < 2; ++i)
        pthread_join(threads[i], NULL);
    timer_off();
    con_set_foreground(7);
}

static void stderr_closed(const char *log) {
    con_write_string("first ");
    fprintf(report, "%s\n",
            fcntl(STDERR_FILENO, F_GETFD) < 0 ? "standard error still closed"
                                              : "standard error taken");
    if (freopen(log, "w", stderr) == NULL)
        return;
    fprintf(stderr, "log line\n");
    fflush(stderr);
    con_write_string("second ");
    fprintf(stderr, "log again\n");
    fclose(stderr);
}

static void no_fds(const char *end) {
    con_set_foreground(13);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string("full ");
    struct rlimit few = {64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    int opened = 0;
    while (open("/dev/null", O_RDONLY) >= 0)
        ++opened;
    fprintf(report, "%s\n", opened > 0 ? "every descriptor taken" : "none taken");
    if (strcmp(end, "term") == 0) {
        pthread_t thread;
        pthread_create(&thread, NULL, terminate_later, NULL);
        con_read_hidden("PIN: ");
    }
}

static void typed_ahead(void) {
    wait_ms(1000);
    con_goto(1, con_cursor_row());
    con_set_foreground(10);
    con_write_string("drawn");
    con_set_foreground(7);
}

static void stderr_rows(void) {
    int row[3];
    for (int i = 0; i < 3; ++i) {
        fputc('a' + i, stderr);
        row[i] = con_cursor_row();
    }
    fprintf(report, "%d %d %d\n", row[0], row[1], row[2]);
}

static void size(void) {
    con_write_string("sized");
    con_text_info info = {0};
    con_get_text_info(&info);
    fprintf(report, "%d %d %d\n", info.screen_width, info.screen_height, con_cursor_row());
}

static void text(void) {
    con_set_foreground(11);
    con_write_string("\xDB"
                     "2J caf\xE9");
    con_set_foreground(7);
}

/* A narrow hidden read and a wide one, each reported on a line: bytes and
 * 16-bit units in hexadecimal. */
static void keys(void) {
    static const con_wchar wide_prompt[] = {'W', 'i', 'd', 'e', ':', ' ', 0};
    for (const char *narrow = con_read_hidden("PIN: "); *narrow; ++narrow)
        fprintf(report, "%02X", (unsigned char)*narrow);
    fprintf(report, "\n");
    for (const con_wchar *wide = con_read_hidden_wide(wide_prompt); *wide; ++wide)
        fprintf(report, "%04X", (unsigned)*wide);
    fprintf(report, "\n");
}

/* Reports the terminal's settings as stty -g writes them. */
static void *change_settings(void *unused) {
    (void)unused;
    wait_ms(300); /* the read is waiting by then */
    struct termios settings;
    tcgetattr(0, &settings);
    settings.c_lflag &= ~(tcflag_t)ECHOKE;
    tcsetattr(0, TCSANOW, &settings);
    tcgetattr(0, &settings);
    fprintf(report, "%lx:%lx:%lx:%lx", (unsigned long)settings.c_iflag,
            (unsigned long)settings.c_oflag, (unsigned long)settings.c_cflag,
            (unsigned long)settings.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        fprintf(report, ":%x", settings.c_cc[i]);
    fprintf(report, "\n");
    return NULL;
}

static void settings(const char *end) {
    pthread_t thread, terminator;
    pthread_create(&thread, NULL, change_settings, NULL);
    if (strcmp(end, "term") == 0)
        pthread_create(&terminator, NULL, terminate_later, NULL);
    const char *pin = con_read_hidden("PIN: ");
    pthread_join(thread, NULL);
    struct termios now;
    tcgetattr(0, &now);
    fprintf(report, "%s %s\n", pin, now.c_lflag & ECHOKE ? "undone" : "kept");
}

static void *read_pin(void *pin) {
    *(const char **)pin = con_read_hidden("PIN: ");
    return NULL;
}

static void thread_read(void) {
    fprintf(report, "%d\n", (int)getpid());
    const char *pin = NULL;
    pthread_t thread;
    pthread_create(&thread, NULL, read_pin, &pin);
    pthread_join(thread, NULL);
    fprintf(report, "%s\n", pin);
}

/* The program moves to another process group and gives it the terminal's
 * foreground, as a job-control shell does as it starts, then moves back:
 * the call after each move still draws. The group it moves to is a
 * child's, so that it moves whether or not it led its own. */
static void own_group(void) {
    pid_t first = getpgrp();
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    con_write_string("before ");
    signal(SIGTTOU, SIG_IGN); /* the foreground is taken from outside it */
    pid_t keeper = fork();
    if (keeper == 0) {
        setpgid(0, 0);
        pause();
        _exit(0);
    }
    setpgid(keeper, keeper);
    const char *how = "moved back";
    if (tty < 0 || keeper < 0 || setpgid(0, keeper) != 0 || tcsetpgrp(tty, keeper) != 0) {
        how = "could not move";
    } else {
        con_write_string("apart ");
        if (setpgid(0, first == getpid() ? 0 : first) != 0 || tcsetpgrp(tty, first) != 0)
            how = "could not move back";
        else
            con_write_string("back");
    }
    if (keeper > 0) {
        kill(keeper, SIGKILL);
        waitpid(keeper, NULL, 0);
    }
    if (tty >= 0)
        close(tty);
    if (strcmp(how, "moved back") == 0 && getpgrp() != first)
        how = "still apart";
    fprintf(report, "%s\n", how);
}

static void fork_group(void) {
    con_set_foreground(12);
    con_write_string("parent ");
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        con_set_foreground(10);
        con_set_cursor_shape(CON_CURSOR_HIDDEN);
        con_write_string("child ");
        exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        fprintf(report, "stopped\n");
    } else {
        fprintf(report, "apart\n");
    }
    con_set_foreground(7);
}

static void fork_output(void) {
    con_write_string("parent ");
    pid_t child = fork();
    if (child == 0) {
        printf("abc");
        fflush(stdout);
        con_write_string("X");
        exit(0);
    }
    waitpid(child, NULL, 0);
}

static void *ask_row(void *unused) {
    (void)unused;
    printf(".");
    fflush(stdout);
    con_cursor_row();
    return NULL;
}

static void exit_in_ask(void) {
    con_set_foreground(12);
    con_write_string("asking ");
    pthread_t thread;
    pthread_create(&thread, NULL, ask_row, NULL);
    wait_ms(100);
    fprintf(report, "done\n");
    exit(0);
}

/* The descriptor of the kept terminal: the one above standard error that
 * names /dev/tty. */
static int kept_descriptor(void) {
    for (int fd = STDERR_FILENO + 1; fd < 64; ++fd) {
        char link[64], target[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = 0;
            if (strcmp(target, "/dev/tty") == 0)
                return fd;
        }
    }
    return -1;
}

static void reopened(const char *report_path) {
    con_write_string("kept ");
    int kept = kept_descriptor();
    pid_t child = fork();
    if (child == 0) {
        int file = open(report_path, O_RDONLY);
        if (kept < 0 || file < 0 || dup2(file, kept) != kept || setsid() < 0) {
            fprintf(report, "could not reopen\n");
            exit(0);
        }
        close(file);
        struct stat before, after;
        fstat(kept, &before);
        con_write_string("child ");
        bool open_still = fstat(kept, &after) == 0 && after.st_ino == before.st_ino &&
                          after.st_dev == before.st_dev;
        fprintf(report, "%s\n", open_still ? "still open" : "closed");
        exit(0);
    }
    waitpid(child, NULL, 0);
}

static void given_back(void) {
    con_set_foreground(12);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string("first ");
    con_give_back();
    con_give_back();
    con_write_string("again ");
    con_set_foreground(7);
    con_set_cursor_shape(CON_CURSOR_NORMAL);
}

int main(int argc, char **argv) {
    if (argc < 3 || (report = fopen(argv[2], "w")) == NULL)
        return 2;
    if (fileno(report) <= STDERR_FILENO) {
        /* Started with standard error closed: the report keeps out of the
         * descriptor that the shape opens as stderr. */
        int high = fcntl(fileno(report), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        fclose(report);
        if (high < 0 || (report = fdopen(high, "w")) == NULL)
            return 2;
    }
    setvbuf(report, NULL, _IONBF, 0);
    const char *shape = argv[1], *more = argc > 3 ? argv[3] : "";
    if (strcmp(shape, "unload") == 0)
        unload(more);
    else if (strcmp(shape, "twice") == 0 && argc > 4)
        twice(more, argv[4]);
    else if (strcmp(shape, "twice_stopped") == 0)
        twice_stopped(more);
    else if (strcmp(shape, "early") == 0)
        early();
    else if (strcmp(shape, "fork_draws") == 0)
        fork_draws();
    else if (strcmp(shape, "alarm_fork") == 0)
        alarm_fork();
    else if (strcmp(shape, "handler_forks") == 0)
        handler_forks();
    else if (strcmp(shape, "alarm_threads") == 0)
        alarm_threads();
    else if (strcmp(shape, "stderr_closed") == 0)
        stderr_closed(more);
    else if (strcmp(shape, "no_fds") == 0)
        no_fds(more);
    else if (strcmp(shape, "typed_ahead") == 0)
        typed_ahead();
    else if (strcmp(shape, "stderr_rows") == 0)
        stderr_rows();
    else if (strcmp(shape, "size") == 0)
        size();
    else if (strcmp(shape, "text") == 0)
        text();
    else if (strcmp(shape, "keys") == 0)
        keys();
    else if (strcmp(shape, "thread_read") == 0)
        thread_read();
    else if (strcmp(shape, "settings") == 0)
        settings(more);
    else if (strcmp(shape, "own_group") == 0)
        own_group();
    else if (strcmp(shape, "fork_group") == 0)
        fork_group();
    else if (strcmp(shape, "fork_output") == 0)
        fork_output();
    else if (strcmp(shape, "exit_in_ask") == 0)
        exit_in_ask();
    else if (strcmp(shape, "given_back") == 0)
        given_back();
    else if (strcmp(shape, "reopened") == 0)
        reopened(argv[2]);
    else
        return 2;
    fprintf(report, "done\n");
    return 0;
}

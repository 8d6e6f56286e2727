/* Driven by checks.py in tmux, on the terminal platform; reports to the file
 * named by its second argument.
 *
 *   probe hidden REPORT  four narrow hidden reads, typed by the test, each
 *                        result as hexadecimal bytes, one a line; then a
 *                        wide one, its result as hexadecimal 16-bit units
 *   probe stdout REPORT  writes "X" through standard output at column 3 of
 *                        row 2, then reports what a block read of that cell
 *                        gives: the model's cell, which standard output does
 *                        not reach
 *   probe over REPORT    on a screen that other programs filled: writes a
 *                        text with spaces on row 3, deletes row 5, inserts
 *                        at row 2, clears row 8 from column 10, and row 10
 *                        from column 20 on a blue background; then moves
 *                        rows 14 to 18 down one row
 *   probe stdout_scroll REPORT  prints "from stdout" at row 5 through
 *                        standard output, then writes three line ends on
 *                        the last row, which scroll the screen
 *   probe same_lines REPORT  writes "same line" and a line end 30 times
 *                        from the top-left cell
 *   probe resize REPORT  reports the screen's size, waits for Enter (the
 *                        check resizes the terminal), reports it again,
 *                        writes "R" at column 90 of row 28 and reports the
 *                        cursor
 *   probe shapes REPORT  sets the solid, the normal and the hidden cursor,
 *                        then the normal one again
 *   probe clear REPORT   clears the screen and writes "done"
 *   probe first REPORT   writes "hello", its first call
 *   probe after REPORT   prints "abc" through standard output, then writes
 *                        "X"
 *   probe edge REPORT    prints the row's last cell through standard
 *                        output, then writes "X"
 *   probe clear_after REPORT  writes "0123456789", prints a carriage
 *                        return and "ab" through standard output, then
 *                        clears to the row's end
 *   probe prompt REPORT  prints "say: " through standard output, then reads
 *                        a narrow hidden line
 *   probe keys REPORT    a narrow and a wide hidden read, as hidden does
 *   probe pid REPORT     its process number on a line, then a narrow hidden
 *                        read, its result as for hidden
 *   probe exit REPORT    writes a text in attribute 12, then one in white on
 *                        red with the solid cursor, prints "TAIL" through
 *                        standard output without flushing it, and ends
 *   probe draw REPORT    its process number on a line, then draws for 20 s,
 *                        over and over: texts in white on red and other
 *                        colours, the solid and the hidden cursor, fills,
 *                        a block and scrolls
 *   probe popup REPORT   its process number on a line; hides the cursor,
 *                        saves the block of columns 20 to 43, rows 10 to
 *                        14, fills it white on red and reads a narrow
 *                        hidden line in it; puts the block back, then
 *                        reports the read as for hidden
 *   probe status REPORT  its process number on a line, then writes
 *                        "tick N" at column 10 of row 3 every 20 ms, N
 *                        counting up, until the file REPORT.done exists
 *   probe utf8 REPORT    writes the bytes of "café €" in UTF-8 at the cursor
 *   probe ambiguous REPORT  writes "┌──┐αβ①|" in UTF-8 at column 1 of row 3,
 *                        seven characters of ambiguous width and one of
 *                        one cell, then "日本" at column 1 of row 5; after
 *                        each, reports the library's cursor column and the
 *                        terminal's own, which it asks itself (CSI 6 n),
 *                        on a line
 *   probe text REPORT HEX  writes the bytes HEX at column 1 of row 2, then
 *                        reports the narrow block read of the cells that
 *                        they took (hexadecimal bytes), writes that block
 *                        back at row 4 and reports its wide block read
 *                        (hexadecimal 16-bit units); then a narrow and a
 *                        wide hidden read, reported as for hidden
 *   probe silent_clear REPORT  writes "here" on the cursor's row, clears the
 *                        screen and writes "X" at column 5 of row 3
 *   probe between REPORT  standard output between two calls: writes "one"
 *                        at row 3, prints "abc", writes "X"; moves to
 *                        row 5, prints "def", moves there again and
 *                        writes "Y"; writes "ghi" at row 7, prints "jkl",
 *                        writes "Z" at row 8 by a block, then writes "W"
 *   probe own_rendition REPORT  prints "start" at column 1 of row 12
 *                        through standard output and asks the cursor's
 *                        column; prints the red foreground and the DEC line
 *                        drawing set, moves to column 40 of row 12 and
 *                        prints "qqq" in them, then the usual set and
 *                        rendition again
 *   probe reset_between REPORT  prints "start" at column 1 of row 12
 *                        through standard output and asks the cursor's
 *                        column; moves to row 20, prints a reset of the
 *                        terminal (RIS), then writes "HERE" at column 40 of
 *                        row 12
 *   probe full_screen_between REPORT  as reset_between, but in place of the
 *                        reset runs a command by system() that enters the
 *                        alternate screen and leaves it, as less and vim do
 *   probe coloured_moves REPORT  prints "start" at column 1 of row 12
 *                        through standard output and asks the cursor's
 *                        column; then in white on blue, five times: prints
 *                        a carriage return and a digit through standard
 *                        output, and writes "*" at column 40 of row 12
 *   probe setsid REPORT  writes "parent" at row 2; a child started then
 *                        leaves the terminal by setsid(), writes "child" at
 *                        row 4 and reports the results of a block read, a
 *                        block write and the cursor's row, one a line; the
 *                        parent then writes "back"
 *   probe read_wait REPORT  its process number on a line and the terminal's
 *                        settings on another; reads a narrow hidden line and
 *                        reports it as for hidden; then, until REPORT.done
 *                        exists, reports the settings again each time
 *                        REPORT.look exists, and removes it
 *   probe resize_ask REPORT  moves the cursor to column 5 of row 22, waits,
 *                        writing nothing, until REPORT.go exists (the check
 *                        resizes the terminal meanwhile), then reports the
 *                        cursor's column and row on a line
 *   probe twice REPORT   asks the cursor's row, prints "x" through standard
 *                        output and asks again; reports both rows on a line
 *   probe colour_fill REPORT  reports TERM; clears the screen on blue, writes
 *                        "on blue" at column 5 of row 3, and clears row 6
 *                        from column 1 on red
 *   probe ignored REPORT  ignores SIGINT, SIGTERM, SIGHUP and SIGQUIT, then
 *                        hides the cursor, writes "ignoring" at row 2,
 *                        reports its process number on a line and waits,
 *                        making no call, until REPORT.go exists; then
 *                        gives the cursor its normal shape
 *   probe bell REPORT    writes "a", a bell and "b" narrow, then "c", a
 *                        bell and "d" wide, at row 3
 *   probe new_terminal REPORT  writes "parent" at row 2; a child started
 *                        then leaves the terminal by setsid() and, with no
 *                        call between, opens a pseudo-terminal of 80 x 25 of
 *                        its own, which becomes its controlling terminal;
 *                        its first call, a block write of the "p" that the
 *                        parent's terminal shows at column 1 of row 2, is
 *                        reported on a line, then whether the
 *                        pseudo-terminal's far end got the "p" (1 or 0)
 *   probe relative REPORT  asks the cursor's row, then writes "up two" at
 *                        column 3 two rows above it, "here" at column 3 of
 *                        that row and "up one" at column 3 of the row
 *                        above; reports the row asked
 *   probe back_to_row REPORT  asks the cursor's row R; in colour 10 moves to
 *                        column 1 of it and prints "hi" and a line end; then
 *                        writes "X" at column 10 of R and "W" at column 75,
 *                        each followed by a line end printed; writes "Z" at
 *                        column 5 of row R - 2 by a block, then "Y" at
 *                        column 20 of R; reports R
 *   probe unsized REPORT  on a terminal that reports 0 x 0: reports the
 *                        screen's width and height on a line, writes
 *                        "drawn" at column 5 of row 2 in colour 12, reads
 *                        a narrow hidden line and reports it as for hidden;
 *                        then gives its terminal the size 90 x 20, waits
 *                        past the interval of the size's checks and
 *                        reports the size again
 *   probe recheck REPORT  reports the size; gives its terminal a size 7
 *                        columns and 3 rows larger, makes one call, waits
 *                        until the interval has passed since the change
 *                        and reports the size that the next call sees;
 *                        then gives the terminal's foreground to a child's
 *                        group, and reports as "W H" what a call after the
 *                        interval sees ("0 0" for no console); then takes
 *                        the foreground back and reports the same again
 *   probe output_recheck REPORT  with standard output and standard error
 *                        elsewhere (a file beside REPORT), asks the cursor's column,
 *                        prints through standard output and asks it
 *                        again; then makes standard output the terminal,
 *                        waits past the interval, prints "seen" and asks
 *                        it a third time; each column a line
 *   probe ignored_storm REPORT  ignores SIGINT, and has four threads send it
 *                        to the process without a pause while its first
 *                        call draws in colour, which is when the library's
 *                        handlers first stand; then reports "survived"
 * Every mode but hidden and stdout writes "end" to its report last. */
/* posix_openpt and the calls that go with it. */
#define _XOPEN_SOURCE 600
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console.h"
#include "console_platform.h"

/* Text through standard output, at once. */
static void print_now(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
}

/* The interval of the platform's checks of the size and the foreground,
 * on the clock that it measures them by. */
static const long recheck_ms = 10;

static long coarse_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

/* Waits until the interval has passed since since, making no call. */
static void past_interval(long since) {
    struct timespec step = {0, 1000000};
    while (coarse_ms() - since < recheck_ms)
        nanosleep(&step, NULL);
}

/* The size that a call sees, "0 0" without a console. */
static void report_size(FILE *out) {
    con_text_info info = {0};
    con_get_text_info(&info);
    fprintf(out, "%d %d\n", info.screen_width, info.screen_height);
}

static void resize_own(int columns, int rows) {
    struct winsize size = {0};
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    ioctl(fd, TIOCSWINSZ, &size);
    close(fd);
}

/* The checks of the size and the foreground: each change is seen by the
 * first call after the interval. */
static void recheck(FILE *out) {
    con_text_info info = {0};
    long changed;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    pid_t child;
    con_get_text_info(&info);
    fprintf(out, "%d %d\n", info.screen_width, info.screen_height);
    resize_own(info.screen_width + 7, info.screen_height + 3);
    changed = coarse_ms();
    con_goto(1, 1);
    past_interval(changed);
    report_size(out);
    child = fork();
    if (child == 0) {
        setpgid(0, 0);
        pause();
        _exit(0);
    }
    setpgid(child, child);
    signal(SIGTTOU, SIG_IGN);
    con_goto(2, 2);
    tcsetpgrp(fd, child);
    changed = coarse_ms();
    con_goto(1, 1);
    past_interval(changed);
    report_size(out);
    tcsetpgrp(fd, getpgrp());
    changed = coarse_ms();
    past_interval(changed);
    report_size(out);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    close(fd);
}

/* Where standard output goes is asked again only after the interval: text
 * that went elsewhere has the cursor asked no more, and text through the
 * terminal, once standard output is the terminal again, has it asked at the
 * first call after the interval. */
static void output_recheck(FILE *out, const char *report_path) {
    char path[4096];
    int saved = dup(STDOUT_FILENO), elsewhere;
    /* A file, which no platform takes for a terminal: a character device
     * such as /dev/null may be one where the terminal's device cannot be
     * told (qemu-user refuses TIOCGDEV). */
    snprintf(path, sizeof path, "%s.elsewhere", report_path);
    elsewhere = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(elsewhere, STDOUT_FILENO);
    dup2(elsewhere, STDERR_FILENO);
    fprintf(out, "%d\n", con_cursor_column());
    print_now("unseen");
    fprintf(out, "%d\n", con_cursor_column());
    dup2(saved, STDOUT_FILENO);
    past_interval(coarse_ms());
    print_now("seen");
    fprintf(out, "%d\n", con_cursor_column());
    close(elsewhere);
    close(saved);
}

static int storming, sending;

static void *storm(void *unused) {
    pid_t self = getpid();
    (void)unused;
    __atomic_add_fetch(&sending, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&storming, __ATOMIC_SEQ_CST))
        kill(self, SIGINT);
    return NULL;
}

/* An ignored signal that comes while the handlers first stand, before the
 * disposition that they stand in front of is known or put back, stays
 * ignored. */
static void ignored_storm(FILE *out) {
    enum { senders = 4 }; /* on other processors than the drawing thread's */
    pthread_t sender[senders];
    int started = 0;
    signal(SIGINT, SIG_IGN);
    __atomic_store_n(&storming, 1, __ATOMIC_SEQ_CST);
    while (started < senders && pthread_create(&sender[started], NULL, storm, NULL) == 0)
        ++started;
    while (__atomic_load_n(&sending, __ATOMIC_SEQ_CST) < started)
        ; /* each sender under way before the first call */
    con_goto(1, 2);
    con_set_foreground(12);
    con_write_string("storm");
    __atomic_store_n(&storming, 0, __ATOMIC_SEQ_CST);
    while (started > 0)
        pthread_join(sender[--started], NULL);
    con_set_foreground(7);
    fprintf(out, "survived\n");
}

static void report(FILE *out, const char *text) {
    for (; *text; ++text)
        fprintf(out, "%02X", (unsigned char)*text);
    fprintf(out, "\n");
}

static void report_wide(FILE *out, const WCHAR *text) {
    for (; *text; ++text)
        fprintf(out, "%04X", *text);
    fprintf(out, "\n");
}

/* Rows 14 to 18 down one row, through the platform: rows that end above
 * the screen's last, which the terminal moves inside scroll margins. */
static void scroll_inside(void) {
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    SMALL_RECT rows = {0, 13, 79, 17};
    COORD below = {0, 14};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = 0;
    blank.Char.AsciiChar = ' '; /* what the narrow call reads, on either byte order */
    blank.Attributes = 7;
    ScrollConsoleScreenBufferA(console, &rows, NULL, below, &blank);
    CloseHandle(console);
}

static void pause_ms(long ms) {
    struct timespec wait;
    wait.tv_sec = ms / 1000;
    wait.tv_nsec = ms % 1000 * 1000000L;
    nanosleep(&wait, NULL);
}

/* Draws for about 20 s, each round changing colours, cursor and cells. */
static void draw_on(void) {
    static const uint16_t colours[] = {0x4F, 0x1E, 0x0C, 0x70, 0x4F};
    con_cell block[6 * 3];
    int round, i;
    for (round = 0; round < 2000; ++round) {
        uint16_t colour = colours[round % 5];
        for (i = 0; i < 6 * 3; ++i) {
            block[i].character = (unsigned char)('a' + (round + i) % 26);
            block[i].attribute = colour;
        }
        con_set_cursor_shape(round % 2 ? CON_CURSOR_HIDDEN : CON_CURSOR_SOLID);
        con_set_attribute(colour);
        con_goto(1 + round % 40, 2 + round % 10);
        con_write_string("drawing, drawing");
        con_write_block(50, 5, 55, 7, block);
        con_goto(1, 14);
        con_clear_to_line_end();
        con_move_block(50, 5, 55, 7, 60, 15);
        pause_ms(10);
    }
}

static void popup(FILE *out) {
    con_cell under[24 * 5], red[24 * 5];
    const char *typed;
    int i;
    for (i = 0; i < 24 * 5; ++i) {
        red[i].character = i < 24 || i >= 24 * 4 ? '-' : ' ';
        red[i].attribute = 0x4F;
    }
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_read_block(20, 10, 43, 14, under);
    con_write_block(20, 10, 43, 14, red);
    con_set_attribute(0x4F);
    con_goto(22, 12);
    typed = con_read_hidden("PIN: ");
    con_normal_attribute();
    con_write_block(20, 10, 43, 14, under);
    report(out, typed);
}

/* The terminal's settings as hexadecimal flags on a line: input, output,
 * control and local. */
static void report_settings(FILE *out) {
    struct termios now;
    int tty = open("/dev/tty", O_RDONLY);
    if (tty >= 0 && tcgetattr(tty, &now) == 0)
        fprintf(out, "%lx %lx %lx %lx\n", (unsigned long)now.c_iflag, (unsigned long)now.c_oflag,
                (unsigned long)now.c_cflag, (unsigned long)now.c_lflag);
    else
        fprintf(out, "no settings\n");
    if (tty >= 0)
        close(tty);
    fflush(out);
}

static void read_wait(FILE *out, const char *report_path) {
    char done[4096], look[4096];
    snprintf(done, sizeof done, "%s.done", report_path);
    snprintf(look, sizeof look, "%s.look", report_path);
    report_settings(out);
    report(out, con_read_hidden("PIN: "));
    fflush(out);
    while (access(done, F_OK) != 0) {
        if (access(look, F_OK) == 0) {
            report_settings(out);
            remove(look);
        }
        pause_ms(20);
    }
}

static void status(FILE *out, const char *report_path) {
    char done[4096], text[32];
    int n;
    snprintf(done, sizeof done, "%s.done", report_path);
    for (n = 1; access(done, F_OK) != 0; ++n) {
        snprintf(text, sizeof text, "tick %d", n);
        con_goto(10, 3);
        con_write_string(text);
        pause_ms(20);
    }
    (void)out;
}

/* The child of setsid: it leaves the terminal, then draws and reads. */
static void off_the_terminal(FILE *out) {
    con_cell cell = {'c', 7};
    int read, written;
    setsid();
    con_goto(1, 4);
    con_write_string("child");
    read = con_read_block(1, 2, 1, 2, &cell);
    written = con_write_block(1, 4, 1, 4, &cell);
    fprintf(out, "%d\n%d\n%d\n", read, written, con_cursor_row());
}

/* The child of new_terminal: a session of its own, and a pseudo-terminal
 * that it opens becomes its controlling terminal. */
static void on_a_new_terminal(FILE *out) {
    struct winsize size = {25, 80, 0, 0};
    con_cell cell = {'p', 7}; /* what the parent's terminal shows there */
    char seen[4096];
    struct pollfd far = {0, POLLIN, 0};
    int master, slave, written, got = 0;
    ssize_t n;
    setsid();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        (slave = open(ptsname(master), O_RDWR)) < 0) {
        fprintf(out, "no pseudo-terminal\n");
        return;
    }
    ioctl(slave, TIOCSWINSZ, &size);
    written = con_write_block(1, 2, 1, 2, &cell);
    far.fd = master;
    while (poll(&far, 1, 200) > 0 && (n = read(master, seen, sizeof seen)) > 0)
        got = got || memchr(seen, 'p', (size_t)n) != NULL;
    /* Reported before the pseudo-terminal closes: its hangup ends this
     * process. */
    fprintf(out, "%d\n%d\n", written, got);
    fflush(out);
}

/* Writes "parent" at row 2, then runs the child's part in a child of
 * fork(), and waits for it. */
static void parent_and_child(FILE *out, void (*child_part)(FILE *)) {
    pid_t child;
    con_goto(1, 2);
    con_write_string("parent");
    child = fork();
    if (child == 0) {
        child_part(out);
        fclose(out);
        _exit(0);
    }
    waitpid(child, NULL, 0);
}

/* The terminal's own cursor column, 1-based, by its cursor report; 0
 * when it gives none within 3 s. */
static int terminal_column(void) {
    int fd = open("/dev/tty", O_RDWR), column = 0;
    struct termios saved, raw;
    char answer[64];
    size_t got = 0;
    if (fd < 0)
        return 0;
    tcgetattr(fd, &saved);
    raw = saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    tcsetattr(fd, TCSANOW, &raw);
    if (write(fd, "\033[6n", 4) == 4) {
        struct pollfd wait_for = {fd, POLLIN, 0};
        while (got < sizeof answer - 1 && poll(&wait_for, 1, 3000) > 0) {
            ssize_t n = read(fd, answer + got, 1);
            if (n <= 0)
                break;
            got += (size_t)n;
            if (answer[got - 1] == 'R')
                break;
        }
    }
    answer[got] = 0;
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    const char *separator = strchr(answer, ';');
    if (separator != NULL)
        column = atoi(separator + 1);
    return column;
}

/* The modes that work on what the terminal already shows; 0 for another. */
static int on_the_screen(const char *mode, FILE *out, const char *report_path) {
    const WCHAR wide_prompt[] = {'W', 'i', 'd', 'e', ':', ' ', 0};
    if (strcmp(mode, "over") == 0) {
        con_goto(1, 3);
        con_write_string("A     B");
        con_goto(1, 5);
        con_delete_line();
        con_goto(1, 2);
        con_insert_line();
        con_goto(10, 8);
        con_clear_to_line_end();
        con_set_background(1);
        con_goto(20, 10);
        con_clear_to_line_end();
        con_normal_attribute();
        scroll_inside();
    } else if (strcmp(mode, "stdout_scroll") == 0) {
        con_goto(1, 5);
        fputs("from stdout", stdout);
        fflush(stdout);
        con_goto(1, 25);
        con_write_string("\n\n\n");
    } else if (strcmp(mode, "same_lines") == 0) {
        int i;
        con_goto(1, 1);
        for (i = 0; i < 30; ++i)
            con_write_string("same line\r\n");
    } else if (strcmp(mode, "resize") == 0) {
        con_text_info info;
        con_get_text_info(&info);
        fprintf(out, "%d %d\n", info.screen_width, info.screen_height);
        fflush(out);
        while (getchar() != '\n' && !feof(stdin))
            ; /* the check resizes the terminal, then presses Enter */
        con_get_text_info(&info);
        fprintf(out, "%d %d\n", info.screen_width, info.screen_height);
        con_goto(90, 28);
        con_write_string("R");
        fprintf(out, "%d %d\n", con_cursor_column(), con_cursor_row());
    } else if (strcmp(mode, "shapes") == 0) {
        con_set_cursor_shape(CON_CURSOR_SOLID);
        con_set_cursor_shape(CON_CURSOR_NORMAL);
        con_set_cursor_shape(CON_CURSOR_HIDDEN);
        con_set_cursor_shape(CON_CURSOR_NORMAL);
    } else if (strcmp(mode, "clear") == 0) {
        con_clear_screen();
        con_write_string("done");
    } else if (strcmp(mode, "first") == 0) {
        con_write_string("hello");
    } else if (strcmp(mode, "after") == 0) {
        fputs("abc", stdout);
        fflush(stdout);
        con_write_string("X");
    } else if (strcmp(mode, "clear_after") == 0) {
        con_write_string("0123456789");
        fputs("\rab", stdout);
        fflush(stdout);
        con_clear_to_line_end();
    } else if (strcmp(mode, "edge") == 0) {
        int column = con_cursor_column(), width;
        con_text_info info;
        con_get_text_info(&info);
        for (width = info.screen_width; column <= width; ++column)
            fputc('-', stdout);
        fflush(stdout);
        con_write_string("X");
    } else if (strcmp(mode, "prompt") == 0) {
        fputs("say: ", stdout);
        fflush(stdout);
        report(out, con_read_hidden("PIN: "));
    } else if (strcmp(mode, "keys") == 0) {
        report(out, con_read_hidden("Narrow: "));
        report_wide(out, con_read_hidden_wide(wide_prompt));
    } else if (strcmp(mode, "silent_clear") == 0) {
        con_goto(1, con_cursor_row());
        con_write_string("here");
        con_clear_screen();
        con_goto(5, 3);
        con_write_string("X");
    } else if (strcmp(mode, "between") == 0) {
        con_cell z = {'Z', 7};
        con_goto(1, 3);
        con_write_string("one");
        print_now("abc");
        con_write_string("X");
        con_goto(1, 5);
        print_now("def");
        con_goto(1, 5);
        con_write_string("Y");
        con_goto(1, 7);
        con_write_string("ghi");
        print_now("jkl");
        con_write_block(1, 8, 1, 8, &z);
        con_write_string("W");
    } else if (strcmp(mode, "own_rendition") == 0) {
        con_goto(1, 12);
        print_now("start");
        (void)con_cursor_column();
        print_now("\x1b[31m\x1b(0");
        con_goto(40, 12);
        print_now("qqq\x1b(B\x1b[m");
    } else if (strcmp(mode, "reset_between") == 0 || strcmp(mode, "full_screen_between") == 0) {
        con_goto(1, 12);
        print_now("start");
        (void)con_cursor_column();
        con_goto(1, 20);
        if (strcmp(mode, "reset_between") == 0)
            print_now("\x1b"
                      "c");
        else if (system("printf '\\033[?1049hfull\\033[?1049l'") != 0)
            return 1;
        con_goto(40, 12);
        con_write_string("HERE");
    } else if (strcmp(mode, "coloured_moves") == 0) {
        static const char *const counts[] = {"\r0", "\r1", "\r2", "\r3", "\r4"};
        con_goto(1, 12);
        print_now("start");
        (void)con_cursor_column();
        con_set_attribute(0x1F);
        for (size_t i = 0; i < sizeof counts / sizeof *counts; i++) {
            print_now(counts[i]);
            con_goto(40, 12);
            con_write_string("*");
        }
        con_normal_attribute();
    } else if (strcmp(mode, "setsid") == 0) {
        parent_and_child(out, off_the_terminal);
        con_write_string("back");
    } else if (strcmp(mode, "resize_ask") == 0) {
        char go[4096];
        int column, row;
        snprintf(go, sizeof go, "%s.go", report_path);
        con_goto(5, 22);
        while (access(go, F_OK) != 0)
            pause_ms(20);
        column = con_cursor_column();
        row = con_cursor_row();
        fprintf(out, "%d %d\n", column, row);
    } else if (strcmp(mode, "twice") == 0) {
        int first = con_cursor_row(), second;
        print_now("x");
        second = con_cursor_row();
        fprintf(out, "%d %d\n", first, second);
    } else if (strcmp(mode, "colour_fill") == 0) {
        const char *term = getenv("TERM");
        fprintf(out, "%s\n", term != NULL ? term : "");
        con_set_background(1);
        con_clear_screen();
        con_goto(5, 3);
        con_write_string("on blue");
        con_set_background(4);
        con_goto(1, 6);
        con_clear_to_line_end();
        con_normal_attribute();
    } else if (strcmp(mode, "utf8") == 0) {
        con_write_string("caf\xc3\xa9 \xe2\x82\xac");
    } else if (strcmp(mode, "ambiguous") == 0) {
        con_goto(1, 3);
        con_write_string("\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90\xce\xb1\xce\xb2"
                         "\xe2\x91\xa0|");
        /* The library's column first: the report's request is a write of
         * this process's own, after which the library asks again. */
        int library = con_cursor_column();
        fprintf(out, "%d %d\n", library, terminal_column());
        con_goto(1, 5);
        con_write_string("\xe6\x97\xa5\xe6\x9c\xac");
        library = con_cursor_column();
        fprintf(out, "%d %d\n", library, terminal_column());
    } else if (strcmp(mode, "exit") == 0) {
        con_set_attribute(12);
        con_write_string("bright red ");
        con_set_attribute(0x4F);
        con_set_cursor_shape(CON_CURSOR_SOLID);
        con_write_string("white on red");
        fputs("TAIL", stdout); /* flushed when the program ends */
    } else if (strcmp(mode, "draw") == 0 || strcmp(mode, "popup") == 0 ||
               strcmp(mode, "status") == 0 || strcmp(mode, "read_wait") == 0) {
        fprintf(out, "%ld\n", (long)getpid());
        fflush(out);
        if (mode[0] == 'd')
            draw_on();
        else if (mode[0] == 'p')
            popup(out);
        else if (mode[0] == 'r')
            read_wait(out, report_path);
        else
            status(out, report_path);
    } else if (strcmp(mode, "ignored") == 0) {
        const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        char go[4096];
        size_t i;
        for (i = 0; i < sizeof signals / sizeof signals[0]; ++i)
            signal(signals[i], SIG_IGN);
        con_set_cursor_shape(CON_CURSOR_HIDDEN);
        con_goto(1, 2);
        con_write_string("ignoring");
        fprintf(out, "%ld\n", (long)getpid());
        fflush(out);
        snprintf(go, sizeof go, "%s.go", report_path);
        while (access(go, F_OK) != 0)
            pause_ms(20);
        con_set_cursor_shape(CON_CURSOR_NORMAL);
    } else if (strcmp(mode, "bell") == 0) {
        const WCHAR wide[] = {'c', '\a', 'd', 0};
        con_goto(1, 3);
        con_write_string("a\ab");
        con_write_string_wide(wide);
    } else if (strcmp(mode, "new_terminal") == 0) {
        parent_and_child(out, on_a_new_terminal);
    } else if (strcmp(mode, "unsized") == 0) {
        report_size(out);
        con_goto(5, 2);
        con_set_foreground(12);
        con_write_string("drawn");
        con_set_foreground(7);
        report(out, con_read_hidden("PIN: "));
        resize_own(90, 20);
        past_interval(coarse_ms());
        report_size(out);
    } else if (strcmp(mode, "recheck") == 0) {
        recheck(out);
    } else if (strcmp(mode, "output_recheck") == 0) {
        output_recheck(out, report_path);
    } else if (strcmp(mode, "ignored_storm") == 0) {
        ignored_storm(out);
    } else if (strcmp(mode, "relative") == 0) {
        int row = con_cursor_row();
        con_goto(3, row - 2);
        con_write_string("up two");
        con_goto(3, row);
        con_write_string("here");
        con_goto(3, row - 1);
        con_write_string("up one");
        fprintf(out, "%d\n", row);
    } else if (strcmp(mode, "back_to_row") == 0) {
        con_cell z = {'Z', 7};
        int row = con_cursor_row();
        con_set_foreground(10);
        con_goto(1, row);
        print_now("hi\n");
        con_goto(10, row);
        con_write_string("X");
        print_now("\n");
        con_goto(75, row);
        con_write_string("W");
        print_now("\n");
        con_write_block(5, row - 2, 5, row - 2, &z);
        con_goto(20, row);
        con_write_string("Y");
        fprintf(out, "%d\n", row);
    } else if (strcmp(mode, "pid") == 0) {
        fprintf(out, "%ld\n", (long)getpid());
        fflush(out);
        report(out, con_read_hidden("Hidden: "));
    } else {
        return 0;
    }
    fprintf(out, "end\n");
    return 1;
}

/* The bytes of a text given in hexadecimal, NUL-terminated. */
static void unhex(const char *hex, char *bytes, size_t room) {
    size_t n = 0;
    unsigned value;
    while (n + 1 < room && sscanf(hex + 2 * n, "%2x", &value) == 1)
        bytes[n++] = (char)value;
    bytes[n] = 0;
}

/* The text's round through narrow cells, and the keys typed after it. */
static void text_round(FILE *out, const char *hex) {
    static const WCHAR wide_prompt[] = {'W', 'i', 'd', 'e', ':', ' ', 0};
    char text[200];
    con_cell narrow[100];
    CON_WIDE_CELL wide[100];
    int cells, i;
    unhex(hex, text, sizeof text);
    con_goto(1, 2);
    con_write_string(text);
    cells = con_cursor_column() - 1;
    if (cells < 1 || cells > 100 || !con_read_block(1, 2, cells, 2, narrow) ||
        !con_write_block(1, 4, cells, 4, narrow) || !con_read_block_wide(1, 4, cells, 4, wide)) {
        fprintf(out, "no block\n\n");
    } else {
        for (i = 0; i < cells; ++i)
            fprintf(out, "%02X", narrow[i].character);
        fprintf(out, "\n");
        for (i = 0; i < cells; ++i)
            fprintf(out, "%04X", (unsigned)wide[i].Char.UnicodeChar);
        fprintf(out, "\n");
    }
    fflush(out);
    con_goto(1, 6);
    report(out, con_read_hidden("Narrow: "));
    fflush(out);
    report_wide(out, con_read_hidden_wide(wide_prompt));
    con_write_string("done");
}

int main(int argc, char **argv) {
    FILE *out;
    if (argc == 4 && strcmp(argv[1], "text") == 0) {
        out = fopen(argv[2], "w");
        if (out == NULL)
            return 2;
        text_round(out, argv[3]);
        fclose(out);
        return 0;
    }
    if (argc != 3)
        return 2;
    out = fopen(argv[2], "w");
    if (out == NULL)
        return 2;
    if (on_the_screen(argv[1], out, argv[2])) {
        /* done */
    } else if (strcmp(argv[1], "hidden") == 0) {
        const char *prompts[] = {"First: ", "Second: ", "Third: ", "Fourth: "};
        int i;
        const WCHAR fifth[] = {'F', 'i', 'f', 't', 'h', ':', ' ', 0};
        const WCHAR *wide;
        for (i = 0; i < 4; ++i)
            report(out, con_read_hidden(prompts[i]));
        wide = con_read_hidden_wide(fifth);
        report_wide(out, wide);
        con_write_string("done");
    } else if (strcmp(argv[1], "stdout") == 0) {
        con_cell cell = {0, 0};
        int read;
        con_goto(3, 2);
        con_set_attribute(0x1E);
        fputs("X", stdout);
        fflush(stdout);
        read = con_read_block(3, 2, 3, 2, &cell);
        fprintf(out, "%d %02X %02X\n", read, cell.character, cell.attribute);
        con_normal_attribute();
        con_goto(1, 4);
        con_write_string("done");
    } else {
        return 2;
    }
    fclose(out);
    return 0;
}

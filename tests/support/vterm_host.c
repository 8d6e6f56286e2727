/* A terminal for the checks that is libvterm: runs a program on a
 * pseudo-terminal whose other end feeds libvterm, writes libvterm's answers
 * back to the program, and at the program's end writes libvterm's screen.
 *
 * usage: vterm_host WIDTH HEIGHT FILL SCREEN PROGRAM [ARGUMENT...]
 *
 * Before the program starts the screen gets FILL rows of other programs'
 * text, as the terminal checks print them (row n: "rNN-" and a pattern, one
 * cell short of the width), and the cursor stands at the start of the row
 * below the last. SCREEN then holds a line a row, each cell as
 *   U+XXXX FG BG U R
 * with the unit (0000 for an empty cell), the SGR codes of its colours (39
 * and 49 the defaults), and 1 or 0 for underline and reverse video; cells
 * are separated by a space. The exit status is the program's. */
#define _XOPEN_SOURCE 600
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

static int master = -1;

/* libvterm's answers (to DSR, DA) go back to the program. */
static void answer(const char *bytes, size_t length, void *user) {
    (void)user;
    while (length > 0) {
        ssize_t n = write(master, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= (size_t)n;
    }
}

static void fill(VTerm *vt, int width, int rows) {
    static const char pattern[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char row[1024];
    int n, i;
    for (n = 1; n <= rows; ++n) {
        int length = snprintf(row, sizeof row, "r%02d-", n);
        for (i = 0; length < width - 1 && length < (int)sizeof row - 3; ++i)
            row[length++] = pattern[i % (int)(sizeof pattern - 1)];
        row[length++] = '\r';
        row[length++] = '\n';
        vterm_input_write(vt, row, (size_t)length);
    }
}

/* The SGR code of a cell's colour: 39 or 49 for the default, 30 to 37 and
 * 90 to 97 (40 to 47, 100 to 107) for the sixteen indexed colours. */
static int sgr_of(const VTermColor *colour, int background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(colour) : VTERM_COLOR_IS_DEFAULT_FG(colour))
        return background ? 49 : 39;
    if (VTERM_COLOR_IS_INDEXED(colour) && colour->indexed.idx < 16) {
        int index = colour->indexed.idx;
        return (index < 8 ? 30 + index : 90 + index - 8) + (background ? 10 : 0);
    }
    return -1;
}

static void dump(VTermScreen *screen, int width, int height, const char *path) {
    FILE *out = fopen(path, "w");
    VTermPos at;
    if (out == NULL)
        return;
    for (at.row = 0; at.row < height; ++at.row) {
        for (at.col = 0; at.col < width; ++at.col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, at, &cell);
            fprintf(out, "%sU+%04X %d %d %d %d", at.col ? " " : "", cell.chars[0],
                    sgr_of(&cell.fg, 0), sgr_of(&cell.bg, 1), cell.attrs.underline ? 1 : 0,
                    cell.attrs.reverse ? 1 : 0);
        }
        fprintf(out, "\n");
    }
    fclose(out);
}

/* The length of a UTF-8 sequence cut at the end of bytes: libvterm 0.1.4
 * shows a sequence split across two writes as U+FFFD, so the cut part waits
 * for the next read. */
static size_t cut_tail(const unsigned char *bytes, size_t length) {
    size_t back;
    for (back = 1; back <= 3 && back <= length; ++back) {
        unsigned char byte = bytes[length - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        if (byte >= 0xC0) {
            size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return needed > back ? back : 0;
        }
        return 0;
    }
    return 0;
}

int main(int argc, char **argv) {
    int width, height, rows, status;
    struct winsize size;
    VTerm *vt;
    VTermScreen *screen;
    pid_t child;
    unsigned char bytes[4096 + 4];
    size_t held = 0;
    if (argc < 6)
        return 2;
    width = atoi(argv[1]);
    height = atoi(argv[2]);
    rows = atoi(argv[3]);
    vt = vterm_new(height, width);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_output_set_callback(vt, answer, NULL);
    fill(vt, width, rows);

    memset(&size, 0, sizeof size);
    size.ws_col = (unsigned short)width;
    size.ws_row = (unsigned short)height;
    child = forkpty(&master, NULL, NULL, &size);
    if (child < 0)
        return 2;
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    for (;;) {
        ssize_t n = read(master, bytes + held, sizeof bytes - 4 - held);
        size_t total, cut;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; /* EIO: the program and its children have closed the terminal */
        total = held + (size_t)n;
        cut = cut_tail(bytes, total);
        vterm_input_write(vt, (const char *)bytes, total - cut);
        memmove(bytes, bytes + total - cut, cut);
        held = cut;
    }
    vterm_screen_flush_damage(screen);
    dump(screen, width, height, argv[4]);
    waitpid(child, &status, 0);
    vterm_free(vt);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

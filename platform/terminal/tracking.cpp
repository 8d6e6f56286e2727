/* What the platform knows of the terminal's cursor, and of output that
 * reached the terminal around it.
 *
 * The model's cursor is the terminal's while nothing but the platform has
 * written to the terminal since the platform last knew it: the platform
 * moves the terminal's cursor itself, to where the model has it, at the end
 * of every call that changed it. It is asked of the terminal (the request
 * of keyboard.cpp) only when a call relies on the terminal's cursor (one
 * that moves it, draws, or asks for it) and it is not known: at the first
 * such call, after a change of the terminal's size, and after the process
 * wrote something that did not go through the platform, which moves the
 * cursor. A terminal that never answered is not asked again; the platform
 * then draws relative to the terminal's cursor row, which it takes for the
 * screen's last row.
 *
 * Output of the process's own is looked for once a call, at the first
 * point where the call relies on the cursor: Linux counts every byte that
 * the process wrote (/proc/self/io), and the count against the platform's
 * own bytes tells whether others went out; only when they did is it asked
 * whether they could have reached the terminal, through standard output or
 * standard error. Output of other processes is not seen. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portable.h"
#include "terminal.h"

namespace con {
namespace terminal {

namespace {

struct {
    bool known;
    unsigned long long count; /* wchar when last read */
    unsigned long long sent;  /* this platform's bytes by then */
} wchar;

const char written_counts[] = "/proc/self/io"; /* Linux: the process's bytes written */
int written_fd = -1;                           /* written_counts, of this process, kept open */

/* Whether standard output or standard error is the kept terminal, and
 * when that was last asked: what they are changes only by the program's
 * own dup2(), close() or freopen(), which the platform cannot see in the
 * same step as the write that follows it, so it is asked again only
 * recheck_ms after the last answer, as the size and the foreground are. A
 * program that makes standard output the terminal just before a call is
 * taken for writing elsewhere until then. */
struct {
    bool known;
    bool terminal;
    uint32_t at_ms;
} outputs_seen;

bool output_is_terminal() {
    uint32_t now = coarse_ms();
    if (outputs_seen.known && now - outputs_seen.at_ms < recheck_ms)
        return outputs_seen.terminal;
    static const int outputs[] = {STDOUT_FILENO, STDERR_FILENO};
    bool terminal = false;
    for (int fd : outputs) {
        struct stat status;
        if (fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && may_be_kept(status.st_rdev)) {
            terminal = true;
            break;
        }
    }
    outputs_seen.known = true;
    outputs_seen.terminal = terminal;
    outputs_seen.at_ms = now;
    return terminal;
}

/* True when the process may have written something to the terminal since
 * the last look that this platform did not. The process's writes are
 * counted all together, wherever they went: where the count moved by more
 * than the platform's own bytes, the others went to the terminal if
 * standard output or standard error is it. Where the count cannot be read,
 * whenever one of them is the terminal. */
bool others_wrote() {
    if (written_fd < 0 && CON_EXTENSIONS)
        written_fd = open_kept(written_counts, O_RDONLY);
    if (written_fd < 0)
        return output_is_terminal();
    char text[512];
    ssize_t length = pread(written_fd, text, sizeof text - 1, 0);
    const char *field = nullptr;
    if (length > 0) {
        text[length] = 0;
        field = strstr(text, "wchar:");
    }
    if (field == nullptr)
        return output_is_terminal();
    unsigned long long count = strtoull(field + 6, nullptr, 10);
    bool moved = !wchar.known || count != wchar.count + (state.sent - wchar.sent);
    wchar.known = true;
    wchar.count = count;
    wchar.sent = state.sent;
    /* Bytes beyond the platform's own reached the terminal only if it is
     * standard output or standard error. */
    return moved && output_is_terminal();
}

/* Without an answer: the terminal's cursor row stands for the model's last
 * row, where the cursor stands on a full screen, and the model's cursor is
 * at its start; drawing moves relative to that row from then on. Later,
 * the model's cursor stays where it is. */
void without_answer() {
    screen::buffer &m = state.model;
    if (state.rows_relative)
        return;
    state.rows_relative = true;
    m.cursor = COORD{0, SHORT(m.height - 1)};
    state.cursor_known = true;
    state.at_x = -1;
    state.at_y = m.height - 1;
    state.wrap_held = false;
}

} // namespace

void forget_written_counts() {
    if (written_fd >= 0)
        close(written_fd);
    written_fd = -1;
    wchar.known = false;
    outputs_seen.known = false;
}

void see_others() {
    if (state.others_seen)
        return;
    state.others_seen = true;
    if (!others_wrote())
        return;
    state.cursor_known = false;
    state.at_x = -1;
    /* Output of others moves the cursor along its row, as far as can be
     * told without asking. */
    state.at_y = state.rows_relative ? state.model.cursor.Y : -1;
}

/* Makes the model's cursor the terminal's, asking the terminal where the
 * platform cannot know. An answer one column past the last, a wrap that
 * the terminal holds back, reads as the last column, the wrap still held. */
void know_cursor(int fd) {
    screen::buffer &m = state.model;
    see_others();
    if (state.cursor_known)
        return;
    if (state.replies_to_asks == replies::none)
        return without_answer();
    present(fd, false); /* what is due goes out before the request, in its write */
    COORD at;
    if (!confirm_foreground(fd))
        return; /* no request from outside the foreground */
    if (!ask_cursor(fd, &at) || at.Y < 0 || at.Y >= m.height || at.X < 0 || at.X > m.width)
        return without_answer();
    state.rows_relative = false;
    bool held_wrap = at.X >= m.width - 1;
    if (at.X == m.width)
        at.X = static_cast<SHORT>(m.width - 1);
    m.cursor = at;
    state.cursor_known = true;
    state.at_x = at.X;
    state.at_y = at.Y;
    state.wrap_held = held_wrap;
}

} // namespace terminal
} // namespace con

/* The fixture on the terminal platform, run inside tmux: the console is set
 * up and read back through the platform's own calls on a handle of the
 * fixture's, and after each case tmux's copy of the screen must show what
 * the model holds. The buffer is the terminal's screen, so only cases of the
 * terminal's size, with the window over the whole of it, can run. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "console_fixture.h"
#include "fixture_platform.h"

namespace con {
namespace screen {
bool two_cells(WCHAR unit); /* the library's width table */
}
} // namespace con

namespace fixture {
namespace {

const WORD normal_attribute = 7;
const WORD leading_cell = 0x0100, trailing_cell = 0x0200, cell_halves = 0x0300;

COORD screen_size() { return info().dwSize; }

/* What a terminal shows of a cell: its text, and its colours as SGR would
 * set them. An expected text of "" stands for any one character: how the
 * platform draws units beyond Latin-1 and control characters is its own
 * choice, but each takes exactly one cell. */
struct shown_cell {
    std::string text = " ";
    int foreground = 39, background = 49; /* 39 and 49: the default colours */
    bool underline = false, reverse = false;
    bool matches(const shown_cell &o) const {
        return (text.empty() || text == o.text) && foreground == o.foreground &&
               background == o.background && underline == o.underline && reverse == o.reverse;
    }
};

std::string describe(const shown_cell &c) {
    return "'" + c.text + "' fg " + std::to_string(c.foreground) + " bg " +
           std::to_string(c.background) + (c.underline ? " underlined" : "") +
           (c.reverse ? " reversed" : "");
}

/* The printable characters of ASCII and Latin-1 as UTF-8; "" for the rest,
 * and for the soft hyphen, a format character that terminals draw in no
 * cell or in one. */
std::string utf8(WCHAR unit) {
    const WCHAR soft_hyphen = 0xAD;
    std::string text;
    if (unit >= 0x20 && unit < 0x7F) {
        text += char(unit);
    } else if (unit >= 0xA0 && unit < 0x100 && unit != soft_hyphen) {
        text += char(0xC0 | (unit >> 6));
        text += char(0x80 | (unit & 0x3F));
    }
    return text;
}

/* A wide unit as UTF-8. */
std::string utf8_wide(WCHAR unit) {
    std::string text;
    text += char(0xE0 | (unit >> 12));
    text += char(0x80 | ((unit >> 6) & 0x3F));
    text += char(0x80 | (unit & 0x3F));
    return text;
}

/* Whether two cells of the model are the two halves of a wide character,
 * which the platform draws as itself, the two cells as one on tmux's copy. */
bool wide_pair(const CHAR_INFO &leading, const CHAR_INFO &trailing) {
    return (leading.Attributes & cell_halves) == leading_cell &&
           (trailing.Attributes & cell_halves) == trailing_cell &&
           leading.Char.UnicodeChar == trailing.Char.UnicodeChar &&
           ((leading.Attributes ^ trailing.Attributes) & ~cell_halves) == 0 &&
           con::screen::two_cells(leading.Char.UnicodeChar);
}

/* The cell as the platform promises to draw it: foreground 7 in the
 * default foreground, background 0 in the default background, any other
 * colour explicitly, blue in bit 0 and red in bit 2 turned round for ANSI. */
shown_cell expected(const CHAR_INFO &cell) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    shown_cell c;
    c.text = utf8(cell.Char.UnicodeChar);
    int foreground = cell.Attributes & 0x0F, background = (cell.Attributes >> 4) & 0x0F;
    if (foreground != 7)
        c.foreground = (foreground & 8 ? 90 : 30) + ansi[foreground & 7];
    if (background != 0)
        c.background = (background & 8 ? 100 : 40) + ansi[background & 7];
    c.underline = cell.Attributes & 0x8000;
    c.reverse = cell.Attributes & 0x4000;
    return c;
}

/* tmux's copy of the pane, each row a list of cells, from capture-pane -e. */
std::vector<std::vector<shown_cell>> captured() {
    std::vector<std::vector<shown_cell>> rows;
    FILE *pipe = popen("tmux capture-pane -p -e -N", "r");
    if (pipe == nullptr)
        return rows;
    std::string all;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        all.append(chunk, n);
    pclose(pipe);
    shown_cell pen; /* capture-pane carries SGR state from row to row */
    std::vector<shown_cell> row;
    for (size_t i = 0; i < all.size();) {
        unsigned char c = all[i];
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
            ++i;
        } else if (c == 0x1B && i + 1 < all.size() && all[i + 1] == '[') {
            size_t end = all.find_first_of("ABCDEFGHJKSTfhlmnqrsu", i + 2);
            if (end == std::string::npos)
                break;
            if (all[end] == 'm') {
                std::string codes = all.substr(i + 2, end - i - 2);
                size_t at = 0;
                do {
                    size_t next = codes.find(';', at);
                    int code = atoi(codes.substr(at, next - at).c_str());
                    if (code == 0)
                        pen = shown_cell{};
                    else if (code == 4)
                        pen.underline = true;
                    else if (code == 24)
                        pen.underline = false;
                    else if (code == 7)
                        pen.reverse = true;
                    else if (code == 27)
                        pen.reverse = false;
                    else if ((code >= 30 && code <= 37) || code == 39 || (code >= 90 && code <= 97))
                        pen.foreground = code;
                    else if ((code >= 40 && code <= 47) || code == 49 ||
                             (code >= 100 && code <= 107))
                        pen.background = code;
                    at = next == std::string::npos ? next : next + 1;
                } while (at != std::string::npos);
            }
            i = end + 1;
        } else {
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            shown_cell cell = pen;
            cell.text = all.substr(i, length);
            row.push_back(cell);
            i += length;
        }
    }
    return rows;
}

/* The platform draws when a handle closes; the fixture's own stays open, so
 * what it changed is drawn by a handle opened and closed for that. */
void draw() {
    CloseHandle(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
}

} // namespace

bool set_up(int width, int height) {
    if (platform_console() == INVALID_HANDLE_VALUE || !cannot_hold(width, height).empty())
        return false;
    SetConsoleTextAttribute(platform_console(), normal_attribute);
    set_cells(std::vector<CHAR_INFO>(size_t(width) * height, CHAR_INFO{{' '}, normal_attribute}));
    set_cursor(0, 0);
    CONSOLE_CURSOR_INFO normal = {25, TRUE};
    SetConsoleCursorInfo(platform_console(), &normal);
    return true;
}

std::string cannot_hold(int width, int height) {
    COORD size = screen_size();
    if (size.X == width && size.Y == height)
        return "";
    return "a terminal's buffer is its screen, " + std::to_string(size.X) + " x " +
           std::to_string(size.Y) + ", not " + std::to_string(width) + " x " +
           std::to_string(height);
}

std::string cannot_show(SMALL_RECT window) {
    COORD size = screen_size();
    if (window.Left == 0 && window.Top == 0 && window.Right == size.X - 1 &&
        window.Bottom == size.Y - 1)
        return "";
    return "a terminal's window is always its whole screen";
}

void set_window(SMALL_RECT) {}
void set_cursor(int x, int y) {
    SetConsoleCursorPosition(platform_console(), COORD{SHORT(x), SHORT(y)});
}

/* The library's handles to the terminal: the descriptors open on /dev/tty,
 * less the fixture's own. */
int open_handles() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (struct dirent *entry = readdir(fds)) {
        char target[64] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target) == "/dev/tty")
            ++count;
    }
    closedir(fds);
    return count - 1;
}

bool simulated() { return false; }
bool under_wine() { return false; }

/* The first cell where tmux's copy differs from the model, described; ""
 * when they agree. */
std::string first_difference(const std::vector<CHAR_INFO> &model) {
    std::vector<std::vector<shown_cell>> screen = captured();
    COORD size = screen_size();
    if (screen.size() != size_t(size.Y))
        return "tmux's copy of the screen has " + std::to_string(screen.size()) + " rows";
    for (int y = 0; y < size.Y; ++y)
        /* A wide character is one cell of tmux's copy for two of the model. */
        for (int x = 0, shown = 0; x < size.X; ++x, ++shown) {
            const CHAR_INFO *cell = &model[size_t(y) * size.X + x];
            shown_cell want = expected(*cell);
            bool pair = x + 1 < size.X && wide_pair(cell[0], cell[1]);
            if (pair)
                want.text = utf8_wide(cell->Char.UnicodeChar);
            /* capture-pane leaves out the blanks at a row's end. */
            shown_cell got = size_t(shown) < screen[y].size() ? screen[y][shown] : shown_cell{};
            if (!want.matches(got))
                return "the screen at column " + std::to_string(x + 1) + ", row " +
                       std::to_string(y + 1) + " shows " + describe(got) + "; the model holds " +
                       describe(want);
            x += pair ? 1 : 0;
        }
    return "";
}

void expect_screen_shows_model() {
    /* The terminal takes the bytes in its own time, and a terminal run inside
     * tmux passes them on in its own: the copy is read again for a while
     * before a difference counts. */
    const int looks = 40;
    const useconds_t between = 50000;
    draw();
    std::vector<CHAR_INFO> model = cells();
    std::string difference;
    for (int look = 0; look < looks; ++look) {
        difference = first_difference(model);
        if (difference.empty())
            return;
        usleep(between);
    }
    ADD_FAILURE() << difference;
}

} // namespace fixture

/* Drawing: the model of the screen on the terminal, by the common VT
 * sequences, sending only what the terminal does not already show.
 *
 * A cell is drawn once this process has set it (a fill, a scroll, a block
 * or a text write), and only when the terminal is not known to show it
 * already. A cell never set is left as the terminal shows it: at the start,
 * and after a change of size, the platform knows nothing of the screen.
 * Whole rows and whole screens of blanks in the default colours are erased
 * by the terminal, and rows as wide as the screen move by its scroll
 * margins, so that what other programs left there goes with them.
 *
 * While the terminal has not told where its cursor is, no absolute row is
 * known: the cursor's row stands for a row of the model, and every move
 * goes up or down from it and along the row, until a whole screen is
 * erased, after which the rows are the screen's own.
 *
 * Escape sequences written (ESC is 0x1B, CSI is ESC [):
 *   CSI row ; column H   CUP: the cursor to a cell, 1-based
 *   CSI n G              CHA: the cursor to a column of its row
 *   CSI n A / B / C / D  CUU, CUD, CUF, CUB: the cursor up, down, right, left
 *   CR, BS               the cursor to column 1, or one column left
 *   CSI n X              ECH: blank n cells from the cursor, which stays
 *   CSI K                EL: blank from the cursor to the row's end
 *   CSI 2 J              ED: blank the whole screen; the cursor stays
 *   CSI J                ED: blank from the cursor to the screen's end
 *   CSI top ; bottom r   DECSTBM: scroll margins; CSI r gives the whole
 *                        screen back. Both put the cursor at the top left
 *   CSI n L / M          IL, DL: insert or delete n rows (1 without n) at
 *                        the cursor's row, down to the bottom margin
 *   LF on the last row   scrolls the whole screen up one row
 *   CSI codes m          SGR: colours, underline and reverse video
 *   ESC 7, ESC 8         DECSC, DECRC: save and restore the cursor and
 *                        rendition, around drawing while the cursor's place
 *                        is not known
 *   CSI ? 25 h / l       DECTCEM: show or hide the cursor
 *   CSI n SP q           DECSCUSR: 1 a blinking block, 0 the terminal's own
 *                        shape
 *
 * A terminal whose terminfo entry says bce fills an erase with the current
 * background colour: there blanks in any colours but with no underline or
 * reverse video are erased in their own rendition. On every other terminal
 * erases are made in the default rendition only, and a blank in any other
 * colours is drawn as a space.
 *
 * Only the rows that a call may have changed are looked at.
 *
 * Each half of an attribute maps on its own: foreground 7 is the
 * terminal's default foreground and background 0 its default background,
 * so that text keeps the terminal's own colours, light or dark, where the
 * program asks for the console's usual ones; every other colour is drawn
 * as itself. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const WORD drawn_bits = 0xC0FF;    /* colours, underscore and reverse video */
const WORD normal_attribute = 7;   /* drawn in the terminal's default colours */
const WORD underscore = 0x8000;    /* COMMON_LVB_UNDERSCORE */
const WORD reverse_video = 0x4000; /* COMMON_LVB_REVERSE_VIDEO */
const WORD foreground_intensity = 0x08, background_intensity = 0x80;
const WORD default_foreground = 7, default_background = 0;
const DWORD block_cursor_from = 50; /* sizes from here are drawn as a block */
const WCHAR unknown = 0;            /* a shown unit never sent */
const int erase_pays_from = 5;      /* blanks in a row worth an ECH */

/* Windows keeps blue in bit 0 and red in bit 2; ANSI the other way round. */
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void emitf(const char *format, int a, int b = 0) {
    char text[32];
    int length = snprintf(text, sizeof text, format, a, b);
    if (length > 0)
        emit(text, static_cast<size_t>(length));
}

/* ---- Rendition ------------------------------------------------------------ */

struct rendition {
    int foreground, background; /* SGR codes; 39 and 49 the defaults */
    bool underline, reverse;
};

rendition rendition_of(WORD attribute) {
    WORD foreground = attribute & 0x0F, background = (attribute >> 4) & 0x0F;
    rendition r = {39, 49, (attribute & underscore) != 0, (attribute & reverse_video) != 0};
    if (foreground != default_foreground)
        r.foreground = (foreground & foreground_intensity ? 90 : 30) + ansi_colour[foreground & 7];
    if (background != default_background)
        r.background = (attribute & background_intensity ? 100 : 40) + ansi_colour[background & 7];
    return r;
}

/* Appends ";code", or "code" right after the CSI, within 40 bytes. Written
 * without the C library's formatting, for a child of fork() too. */
void add_code(char *text, int *length, int code) {
    if (*length > 2)
        text[(*length)++] = ';';
    char digits[8];
    int count = 0;
    do
        digits[count++] = static_cast<char>('0' + code % 10);
    while ((code /= 10) > 0 && count < 8);
    while (count > 0 && *length < 39)
        text[(*length)++] = digits[--count];
}

/* SGR to the whole rendition from the reset, NUL-terminated, in 40 bytes;
 * its length. */
int full_rendition(WORD wanted, char *full) {
    rendition to = rendition_of(wanted);
    memcpy(full, "\x1b[0", 3);
    int full_length = 3;
    if (to.foreground != 39)
        add_code(full, &full_length, to.foreground);
    if (to.background != 49)
        add_code(full, &full_length, to.background);
    if (to.underline)
        add_code(full, &full_length, 4);
    if (to.reverse)
        add_code(full, &full_length, 7);
    if (full_length == 3)
        full_length = 2; /* CSI m alone: the reset */
    full[full_length++] = 'm';
    full[full_length] = 0;
    return full_length;
}

/* SGR to the attribute's rendition: the codes that differ from the pen's, or
 * a reset and all of them, whichever is shorter. */
void set_pen(WORD attribute) {
    WORD wanted = attribute & drawn_bits;
    if (state.pen_known && state.pen == wanted)
        return;
    rendition to = rendition_of(wanted);
    char full[40], change[40] = "\x1b[";
    int full_length = full_rendition(wanted, full), change_length = 2;
    const char *chosen = full;
    int chosen_length = full_length;
    if (state.pen_known) {
        rendition from = rendition_of(state.pen);
        if (from.foreground != to.foreground)
            add_code(change, &change_length, to.foreground);
        if (from.background != to.background)
            add_code(change, &change_length, to.background);
        if (from.underline != to.underline)
            add_code(change, &change_length, to.underline ? 4 : 24);
        if (from.reverse != to.reverse)
            add_code(change, &change_length, to.reverse ? 7 : 27);
        change[change_length++] = 'm';
        if (change_length < full_length) {
            chosen = change;
            chosen_length = change_length;
        }
    }
    emit(chosen, static_cast<size_t>(chosen_length));
    state.pen = wanted;
    state.pen_known = true;
}

/* ---- The cursor --------------------------------------------------------------- */

/* A move without an absolute row: up or down from the row that the
 * terminal's cursor stands on, then along the row. */
void move_within_rows(int x, int y) {
    if (state.at_y < 0)
        state.at_y = state.model.cursor.Y; /* the row it stands for */
    if (state.wrap_held) {
        emit("\r", 1); /* from a held wrap, only a move along the row is sure */
        state.at_x = 0;
        state.wrap_held = false;
    }
    if (y != state.at_y)
        emitf(y < state.at_y ? "\x1b[%dA" : "\x1b[%dB",
              y < state.at_y ? state.at_y - y : y - state.at_y);
    if (x == 0 && state.at_x != 0)
        emit("\r", 1);
    else if (x > state.at_x && state.at_x >= 0 && x - state.at_x < 10)
        emitf("\x1b[%dC", x - state.at_x);
    else if (x != state.at_x)
        emitf("\x1b[%dG", x + 1);
    state.at_x = x;
    state.at_y = y;
}

/* The shortest of the moves that take the terminal's cursor to (x, y). A
 * cursor that holds a wrap stays for anything but text, which it would put
 * on the next row: only an explicit move is sure to land from there. */
void move_to(int x, int y, bool for_text = false) {
    if (state.at_x == x && state.at_y == y && !(state.wrap_held && for_text))
        return;
    if (state.rows_relative)
        return move_within_rows(x, y);
    bool relative = !state.wrap_held;
    state.wrap_held = false;
    char best[32];
    int best_length = y == 0 && x == 0 ? snprintf(best, sizeof best, "\x1b[H")
                      : x == 0         ? snprintf(best, sizeof best, "\x1b[%dH", y + 1)
                      : y == 0         ? snprintf(best, sizeof best, "\x1b[;%dH", x + 1)
                                       : snprintf(best, sizeof best, "\x1b[%d;%dH", y + 1, x + 1);
    auto consider = [&](const char *format, int n) {
        char text[32];
        int length = snprintf(text, sizeof text, format, n); /* CR and BS take no n */
        if (length < best_length) {
            memcpy(best, text, static_cast<size_t>(length) + 1);
            best_length = length;
        }
    };
    if (!relative) {
        /* CUP alone */
    } else if (state.at_y == y && state.at_x >= 0) {
        if (x == 0)
            consider("\r", 0);
        else if (x == state.at_x - 1)
            consider("\b", 0);
        else if (x > state.at_x)
            consider("\x1b[%dC", x - state.at_x);
        else
            consider("\x1b[%dD", state.at_x - x);
        consider("\x1b[%dG", x + 1);
    } else if (state.at_x == x && state.at_y >= 0) {
        consider(y < state.at_y ? "\x1b[%dA" : "\x1b[%dB",
                 y < state.at_y ? state.at_y - y : y - state.at_y);
    }
    emit(best, static_cast<size_t>(best_length));
    state.at_x = x;
    state.at_y = y;
}

/* While the cursor's place is not known, drawing goes between DECSC and
 * DECRC, which give the terminal back its cursor and rendition. */
struct saved_cursor {
    bool saved = false;
    int at_y = -1;
    WORD pen = 0;
    bool pen_known = false;

    void save() {
        if (saved || state.cursor_known)
            return;
        emit("\x1b"
             "7",
             2);
        saved = true;
        at_y = state.at_y;
        pen = state.pen;
        pen_known = state.pen_known;
    }
    void restore() {
        if (!saved)
            return;
        emit("\x1b"
             "8",
             2);
        saved = false;
        /* Back on the row it was saved on, which is all that is known of it
         * while rows are relative. */
        state.at_y = state.rows_relative ? at_y : -1;
        state.at_x = -1;
        state.wrap_held = false;
        state.pen = pen;
        state.pen_known = pen_known;
    }
};

/* ---- Cells ---------------------------------------------------------------------- */

const text_set *drawing_set; /* the locale's characters, for one drawing; null until needed */

/* Whether a wide character reaches the terminal as itself: where the
 * locale has it, as UTF-8 and the multibyte locales of East Asia do. */
bool draws_wide(WCHAR unit) {
    if (drawing_set == nullptr)
        drawing_set = &text_in_force();
    return draws_in(*drawing_set, unit, 2);
}

int drawing_ambiguous = -1; /* ambiguous_width(), for one drawing; -1 until needed */

/* Whether a unit in a cell of its own is drawn as itself: where every
 * terminal gives it one cell and a terminal of the locale's encoding does
 * too, and for one of ambiguous width, where the terminal is known to. */
bool drawn_alone(WCHAR unit) {
    if (unit < screen::ascii_end)
        return one_cell(unit); /* every locale's own, drawn but for its controls */
    if (!one_cell(unit))
        return false;
    if (!screen::ambiguous(unit)) {
        if (drawing_set == nullptr)
            drawing_set = &text_in_force();
        return draws_in(*drawing_set, unit, 1);
    }
    if (drawing_ambiguous < 0)
        drawing_ambiguous = ambiguous_width();
    return drawing_ambiguous == 1;
}

/* Cell i as it is drawn: the unit itself where it takes its cell on every
 * terminal, or where the cell is a half of a wide character that the
 * terminal draws, '?' otherwise; with the attribute's drawn bits, and the
 * half's bit, so that a half is never taken for a whole cell. */
CHAR_INFO drawn(size_t i) {
    const screen::buffer &m = state.model;
    const CHAR_INFO &cell = m.cells[i];
    CHAR_INFO out;
    out.Char.UnicodeChar = '?';
    out.Attributes = cell.Attributes & drawn_bits;
    screen::half half = screen::half_of(m, i);
    if (half == screen::half::none) {
        if (drawn_alone(cell.Char.UnicodeChar))
            out.Char.UnicodeChar = cell.Char.UnicodeChar;
    } else if (draws_wide(cell.Char.UnicodeChar)) {
        out.Char.UnicodeChar = cell.Char.UnicodeChar;
        out.Attributes |=
            half == screen::half::leading ? screen::leading_cell : screen::trailing_cell;
    }
    return out;
}

bool same(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

/* Whether the terminal named by TERM erases in the current background, read
 * once for each name that TERM has had. */
bool terminal_erases_in_colour() {
    static char term[64];
    static bool known, result;
    const char *now = getenv("TERM");
    if (now == nullptr)
        now = "";
    if (!known || strncmp(term, now, sizeof term) != 0) {
        result = strlen(now) < sizeof term && terminal::erases_in_colour(now);
        strncpy(term, now, sizeof term);
        known = true;
    }
    return result;
}

/* The terminal's answer, for the drawing at work: unknown until its first
 * blank in colour, so that a drawing with none reads no terminfo entry. */
enum class erases { unknown, in_colour, in_default } colour_erases;

/* A blank that an erase makes in the attribute's rendition. */
bool erased_blank(const CHAR_INFO &cell) {
    if (cell.Char.UnicodeChar != ' ')
        return false;
    WORD drawn_attribute = cell.Attributes & drawn_bits;
    if (drawn_attribute == normal_attribute)
        return true;
    if ((drawn_attribute & (underscore | reverse_video)) != 0)
        return false;
    if (colour_erases == erases::unknown)
        colour_erases = terminal_erases_in_colour() ? erases::in_colour : erases::in_default;
    return colour_erases == erases::in_colour;
}

/* The blank that an erase leaves in the pen's rendition. */
CHAR_INFO erased(WORD attribute) { return CHAR_INFO{{' '}, WORD(attribute & drawn_bits)}; }

const CHAR_INFO blank_shown = {{' '}, normal_attribute};

/* A unit as the terminal's encoding has it: the locale's character, '?'
 * where there is none. */
void emit_unit(WCHAR unit) {
    if (unit < 0x80) {
        char byte = static_cast<char>(unit);
        emit(&byte, 1);
        return;
    }
    if (drawing_set == nullptr)
        drawing_set = &text_in_force();
    char bytes[most_terminal_bytes];
    emit(bytes, terminal_bytes(*drawing_set, unit, bytes));
}

/* True for a cell that this process set and the terminal may not show. */
bool due(size_t i) {
    const screen::buffer &m = state.model;
    return m.set[i] && !same(drawn(i), state.shown[i]);
}

/* Two cells drawn in the same rendition. */
bool same_look(const CHAR_INFO &a, const CHAR_INFO &b) {
    return ((a.Attributes ^ b.Attributes) & drawn_bits) == 0;
}

/* The cursor to x on its own row y by the text that the cells before x
 * already show, where that takes no more bytes than a move: cells in the
 * pen's rendition whose ASCII the terminal is known to show. A short gap
 * between changed cells then goes out as the text it is, a space over a
 * blank as a space. */
void move_over_shown(int x, int y) {
    const int move_bytes = 3; /* CSI and the final byte of CUF or CHA */
    int from = state.at_x;
    if (state.wrap_held || state.at_y != y || from < 0 || from >= x || !state.pen_known)
        return;
    int gap = x - from, digits = 1;
    for (int n = gap < x + 1 ? gap : x + 1; n >= 10; n /= 10)
        ++digits;
    if (gap > move_bytes + digits)
        return;
    const CHAR_INFO *shown = state.shown + static_cast<size_t>(y) * state.model.width;
    for (int k = from; k < x; ++k)
        if (shown[k].Char.UnicodeChar == unknown || shown[k].Char.UnicodeChar >= 0x80 ||
            shown[k].Attributes != state.pen)
            return;
    for (int k = from; k < x; ++k) {
        char byte = static_cast<char>(shown[k].Char.UnicodeChar);
        emit(&byte, 1);
    }
    state.at_x = x;
}

void draw_row(int y, saved_cursor &cursor) {
    const screen::buffer &m = state.model;
    size_t row = static_cast<size_t>(y) * m.width;
    /* From erase_from on, every cell was set to an erased blank, all in the
     * rendition of the last. */
    const CHAR_INFO &last = m.cells[row + m.width - 1];
    int erase_from = m.width;
    while (erase_from > 0 && m.set[row + erase_from - 1] &&
           erased_blank(m.cells[row + erase_from - 1]) &&
           same_look(m.cells[row + erase_from - 1], last))
        --erase_from;
    bool erase = false;
    for (int x = erase_from; x < m.width && !erase; ++x)
        erase = due(row + x);
    for (int x = 0; x < m.width; ++x) {
        size_t i = row + x;
        if (erase && x == erase_from) {
            cursor.save();
            move_to(x, y, true);
            set_pen(last.Attributes);
            emit("\x1b[K", 3);
            for (int k = x; k < m.width; ++k)
                state.shown[row + k] = erased(last.Attributes);
            return;
        }
        /* Only a cell that this process set is ever due: a row of the
         * program's own output is passed over without a look at its cells. */
        if (!m.set[i] && (x + 1 == m.width || !m.set[i + 1]))
            continue;
        /* A wide character is drawn from its leading cell, when either
         * half is due; its trailing cell goes with it. */
        bool leading = (drawn(i).Attributes & screen::leading_cell) != 0;
        if (!due(i) && !(leading && due(i + 1))) {
            x += leading ? 1 : 0;
            continue;
        }
        cursor.save();
        int run = 0;
        while (x + run < erase_from && m.set[i + run] && erased_blank(m.cells[i + run]) &&
               same_look(m.cells[i + run], m.cells[i]))
            ++run;
        if (run >= erase_pays_from) {
            move_to(x, y, true);
            set_pen(m.cells[i].Attributes);
            emitf("\x1b[%dX", run);
            for (int k = 0; k < run; ++k)
                state.shown[i + k] = erased(m.cells[i].Attributes);
            x += run - 1;
            continue;
        }
        move_over_shown(x, y);
        move_to(x, y, true);
        CHAR_INFO cell = drawn(i);
        set_pen(cell.Attributes);
        emit_unit(cell.Char.UnicodeChar);
        state.shown[i] = cell;
        int cells = 1;
        if (cell.Attributes & screen::leading_cell) {
            state.shown[i + 1] = drawn(i + 1); /* the trailing cell comes with it */
            cells = 2;
        }
        /* In the last column the terminal holds back its wrap. */
        if (x + cells < m.width) {
            state.at_x = x + cells;
        } else {
            state.at_x = m.width - 1;
            state.wrap_held = true;
        }
        x += cells - 1;
    }
}

void show_scroll() {
    screen::buffer &m = state.model;
    size_t cells = static_cast<size_t>(m.width) * m.height;
    set_pen(normal_attribute);
    move_to(0, m.height - 1);
    emit("\n", 1);
    /* Scrolled, or moved down off a row that was not the last: either way
     * the cursor's row stands for the model's last. */
    state.at_x = -1;
    state.at_y = state.rows_relative ? m.height - 1 : -1;
    memmove(state.shown, state.shown + m.width, (cells - m.width) * sizeof(CHAR_INFO));
    for (int x = 0; x < m.width; ++x)
        state.shown[cells - m.width + x] = blank_shown;
}

/* The cells due in the rows changed, a whole screen of erased blanks in
 * one rendition as one erase. */
void draw_cells(saved_cursor &cursor) {
    const screen::buffer &m = state.model;
    size_t cells = static_cast<size_t>(m.width) * m.height;
    /* Only where every row changed can the whole screen be a new blank. */
    bool whole = memchr(m.rows_changed, 0, static_cast<size_t>(m.height)) == nullptr, any = false;
    for (size_t i = 0; i < cells && whole; ++i) {
        whole = m.set[i] && erased_blank(m.cells[i]) && same_look(m.cells[i], m.cells[0]);
        any = any || due(i);
    }
    if (whole && any) {
        cursor.save();
        set_pen(m.cells[0].Attributes);
        /* ED 0 from the top-left cell where the cursor goes there anyway. */
        if (state.cursor_known && m.cursor.X == 0 && m.cursor.Y == 0 && !state.rows_relative) {
            move_to(0, 0);
            emit("\x1b[J", 3);
        } else {
            emit("\x1b[2J", 4);
        }
        /* Nothing of the screen is left to place rows by: from here on they
         * are the screen's own. */
        if (state.rows_relative) {
            state.rows_relative = false;
            state.at_x = state.at_y = -1;
            state.wrap_held = false;
        }
        for (size_t i = 0; i < cells; ++i)
            state.shown[i] = erased(m.cells[0].Attributes);
        /* The terminal shows every cell as the model has it. */
        memset(m.rows_changed, 0, static_cast<size_t>(m.height));
    }
    for (int y = 0; y < m.height; ++y)
        if (m.rows_changed[y]) {
            draw_row(y, cursor);
            m.rows_changed[y] = 0;
        }
    state.cells_changed = false;
}

/* The look_bits of the terminal once the bytes due are written: where it
 * differs from the base look, or may. */
int look_after() {
    WORD base_pen = state.base_colours ? state.base_pen : normal_attribute;
    int look = state.pen_known && state.pen != base_pen ? look_rendition : 0;
    if (state.look_known && state.shown_visible == state.base_hidden)
        look |= look_cursor_hidden;
    if (state.look_known && state.shown_block != state.base_block)
        look |= look_cursor_shape;
    return look;
}

} // namespace

void emit(const char *bytes, size_t length) {
    if (state.out_length + length > sizeof state.out)
        flush_out(state.out_fd);
    if (length > sizeof state.out)
        return;
    memcpy(state.out + state.out_length, bytes, length);
    state.out_length += length;
}

void flush_out(int fd) {
    if (state.out_length == 0)
        return;
    note_change(); /* from the first byte on, the terminal is given back */
    /* While the bytes go out, a handler gives back what was changed before
     * them and what they change. */
    int look = look_after();
    state.look_changed |= look;
    size_t done = 0;
    state.writing = true;
    while (fd >= 0 && done < state.out_length) {
        ssize_t n = write(fd, state.out + done, state.out_length - done);
        ++state.writes_done;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            /* Non-blocking for a moment, by the giving back of a copy
             * made by fork() that shares the descriptor: waits as the
             * write would have. */
            struct pollfd room = {fd, POLLOUT, 0};
            poll(&room, 1, -1);
            continue;
        }
        if (n <= 0)
            break; /* a terminal that takes no more: the rest is dropped */
        done += static_cast<size_t>(n);
    }
    state.writing = false;
    state.sent += done;
    state.out_length = 0;
    if (done > 0)
        state.look_changed = look;
}

/* No cell of the terminal known, nor where its cursor stands. */
void forget_cells() {
    screen::buffer &m = state.model;
    state.cells_changed = true;
    size_t cells = static_cast<size_t>(m.width) * m.height;
    for (size_t i = 0; i < cells; ++i)
        state.shown[i] = CHAR_INFO{{unknown}, 0};
    memset(m.rows_changed, 1, static_cast<size_t>(m.height));
    state.shown_scrolls = m.scrolls;
    state.at_x = -1;
    state.at_y = state.rows_relative ? m.cursor.Y : -1;
    state.wrap_held = false;
}

/* The terminal shows the cursor's look that the model has: at the start,
 * the terminal's own visible cursor, which a new model stands for. */
void forget_screen() {
    forget_cells();
    state.look_known = true;
    state.shown_visible = state.model.cursor_info.bVisible;
    state.shown_block = state.model.cursor_info.dwSize >= block_cursor_from;
    state.cursor_known = false;
}

/* The model's cursor stays the program's: it is drawn where the model has
 * it once the cells are. */
void forget_shown() {
    forget_cells();
    forget_look();
}

void forget_look() {
    state.pen_known = false;
    state.look_known = false;
}

void inherit_look() {
    state.base_colours = state.pen_known;
    state.base_pen = state.pen;
    state.base_hidden = state.look_known && !state.shown_visible;
    state.base_block = state.look_known && state.shown_block;
    state.base_rendition[0] = 0; /* made again before the child's first change */
}

void prepare_base_look() {
    full_rendition(state.base_colours ? state.base_pen : normal_attribute, state.base_rendition);
}

void catch_up_scrolls() {
    saved_cursor cursor;
    for (; state.shown_scrolls != state.model.scrolls; ++state.shown_scrolls) {
        cursor.save();
        show_scroll();
    }
    cursor.restore();
}

void scroll_rows(int top, int bottom, int rows) {
    screen::buffer &m = state.model;
    see_others();
    catch_up_scrolls();
    saved_cursor cursor;
    cursor.save();
    set_pen(normal_attribute); /* the rows that come in are erased */
    /* Rows down to the screen's last need no margins: IL and DL act from
     * the cursor's row to the bottom margin, the last row. */
    bool margins = bottom != m.height - 1;
    if (margins) {
        emitf("\x1b[%d;%dr", top + 1, bottom + 1);
        state.at_x = state.at_y = -1;
    }
    move_to(0, top);
    int count = rows > 0 ? rows : -rows;
    if (count == 1)
        emit(rows > 0 ? "\x1b[L" : "\x1b[M", 3);
    else
        emitf(rows > 0 ? "\x1b[%dL" : "\x1b[%dM", count);
    if (margins) {
        emit("\x1b[r", 3);
        state.at_x = state.at_y = -1;
    }
    cursor.restore();
    /* The terminal's copy moves the same way. */
    size_t width = static_cast<size_t>(m.width);
    size_t by = static_cast<size_t>(rows > 0 ? rows : -rows) * width;
    CHAR_INFO *first = state.shown + top * width;
    size_t span = static_cast<size_t>(bottom - top + 1) * width;
    if (rows > 0) {
        memmove(first + by, first, (span - by) * sizeof(CHAR_INFO));
        for (size_t i = 0; i < by; ++i)
            first[i] = blank_shown;
    } else {
        memmove(first, first + by, (span - by) * sizeof(CHAR_INFO));
        for (size_t i = span - by; i < span; ++i)
            first[i] = blank_shown;
    }
}

void present(int fd, bool send) {
    screen::buffer &m = state.model;
    if (m.cells == nullptr)
        return;
    if (state.cells_changed || state.shown_scrolls != m.scrolls)
        see_others(); /* drawing moves from where the terminal's cursor is */
    colour_erases = erases::unknown;
    drawing_set = nullptr; /* looked up by the first unit beyond ASCII */
    drawing_ambiguous = -1;
    catch_up_scrolls();
    saved_cursor cursor;
    if (state.cells_changed)
        draw_cells(cursor);
    cursor.restore();
    /* The shape is sent when it shows, or when nothing of the look is known. */
    bool visible = m.cursor_info.bVisible != FALSE;
    bool block = m.cursor_info.dwSize >= block_cursor_from;
    if (!state.look_known || (visible && block != state.shown_block)) {
        emit(block ? "\x1b[1 q" : "\x1b[0 q", 5);
        state.shown_block = block;
    }
    if (!state.look_known || visible != state.shown_visible) {
        emit(visible ? "\x1b[?25h" : "\x1b[?25l", 6);
        state.shown_visible = visible;
    }
    state.look_known = true;
    if (state.cursor_known) {
        move_over_shown(m.cursor.X, m.cursor.Y);
        move_to(m.cursor.X, m.cursor.Y);
    }
    set_pen(m.attribute);
    if (send)
        flush_out(fd);
}

} // namespace terminal
} // namespace con

/* The keyboard: the terminal's settings for the input modes, the requests
 * that the terminal answers, and the keys typed.
 *
 * Requests written:
 *   CSI 6 n   DSR: asks for the cursor; the answer is CSI row ; column R
 *   CSI c     DA: primary device attributes, which every VT terminal
 *             answers, CSI ? ... c. Sent after DSR, its answer marks the
 *             end of the answers: one that comes without a cursor report
 *             says that the terminal does not report its cursor.
 *
 * A request waits for its answers, with echo off so that none shows, until
 * both have come or answer_wait_ms have passed since it went out: since
 * its write returned and, where the kernel reports the output queue, the
 * queue emptied. It leaves nothing due behind it. A terminal that has not
 * reported its cursor by then is not asked again by this process; one
 * that reported it but never answered the attributes is asked for the
 * cursor alone from then on. An answer that comes before the cursor's
 * report, from a terminal known to report it, is an earlier request's,
 * come too late, and is dropped.
 *
 * Keys typed while a request waits are the program's: when the request
 * ends, the terminal's settings from before it are set again and the keys
 * go back into the terminal's input, in order, where they are taken as
 * the terminal takes keys under those settings (a key that signals
 * signals, line editing edits), but unechoed, since the screen was being
 * drawn when they were typed. The program's next read, or the platform's,
 * gets them. Keys that already wait in the input when a request would
 * start are never read: the request is not made, and that call does not
 * know the cursor, so that a paste of any length reaches its reader byte
 * for byte, each byte as the terminal took it when it was typed.
 *
 * A request whose settings already echo nothing and read at once (a
 * hidden read's, the program's raw mode) changes none; one that changed
 * them sets them back only where the terminal still has its own, so that
 * settings changed meanwhile by the program, or by the parent of a child
 * of fork(), stay. A child of fork() made while its parent waited for a
 * key makes no request: the parent's read, which shares the input, would
 * take its answers.
 *
 * Every change of the terminal's settings, for a mode or for a request, is
 * made through process.cpp, which records what the terminal had just
 * before it, for giving back at the end or on a stop. A read waiting for a
 * key is woken by the end of a stop, and draws the screen again before it
 * waits on. */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "terminal.h"

namespace con {
namespace terminal {
namespace {

const int due_cursor = 1, due_attributes = 2; /* the answers awaited */
const int escape_wait_ms = 50;                /* after Escape, for the rest of a key's sequence */
/* Keys kept from one request's wait: as many as the terminal's input
 * holds when they go back into it. */
const int typed_room = 4096;

long long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/* A deadline as the 32 bits that the state keeps, never 0, which is none;
 * and back, as the moment nearest to now that those bits name. */
uint32_t deadline_word(long long deadline) {
    uint32_t word = static_cast<uint32_t>(deadline);
    return word != 0 ? word : 1;
}

long long deadline_of(uint32_t word) {
    long long now = now_ms();
    return now + static_cast<int32_t>(word - static_cast<uint32_t>(now));
}

/* What one request has had of the terminal's input. */
struct answers_of_request {
    answer_scanner scanner;
    int due;
    bool reported;
    long row, column;
    unsigned char typed[typed_room]; /* the keys read around the answers */
    int typed_count;

    void keep(const unsigned char *bytes, int count) {
        for (int i = 0; i < count && typed_count < typed_room; ++i)
            typed[typed_count++] = bytes[i];
    }
};

/* Settings without echo, whose reads return what there is at once. */
struct termios quiet_of(const struct termios &settings) {
    struct termios quiet = settings;
    quiet.c_lflag &= ~(ICANON | ECHO | ECHONL);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    return quiet;
}

/* Reads the terminal's answers until none is due or the deadline, and
 * after them what else is waiting at once, so that the keys among them,
 * which are kept, keep their place before what comes later. */
void take_answers(int fd, answers_of_request &got, long long deadline) {
    for (;;) {
        /* Once the answers are in, what comes after them waits in order
         * behind them; it is read only to go back behind keys kept. */
        if (!got.due && got.typed_count == 0)
            break;
        long long left = got.due ? deadline - now_ms() : 0;
        struct pollfd ready = {fd, POLLIN, 0};
        int polled = poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        unsigned char bytes[64];
        ssize_t count = read(fd, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue; /* EAGAIN: see flush_out */
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i) {
            if (!got.due) { /* typed after the last answer */
                got.keep(&bytes[i], 1);
                continue;
            }
            scanned one = scan_answer(got.scanner, bytes[i]);
            got.keep(one.typed, one.typed_count);
            if (one.kind == answer::cursor) {
                got.reported = true;
                got.row = one.row;
                got.column = one.column;
                got.due &= ~due_cursor;
            } else if (one.kind == answer::attributes && got.reported) {
                got.due &= ~due_attributes; /* its own, behind the report */
            } else if (one.kind == answer::attributes &&
                       state.replies_to_asks == replies::untried) {
                got.due = 0; /* no report comes before it: none will */
            }
        }
    }
    /* What the scanner holds is typed, unless an answer is still due: then
     * it is most likely that answer, cut short, and is dropped with it. */
    scanned rest = scan_end(got.scanner);
    if (!got.due)
        got.keep(rest.typed, rest.typed_count);
}

/* The keys back into the terminal's input, in order, taken there under the
 * settings in force. */
void push_keys(int fd, const answers_of_request &got) {
#ifdef TIOCSTI
    for (int i = 0; i < got.typed_count; ++i) {
        /* The kernel takes the byte at the address. The byte is there four
         * times over for qemu's user mode, which reads an int there and
         * hands its host the int's bytes in the host's order: on a guest
         * of the other byte order, the first of them is the last here. */
        unsigned char key[sizeof(int)];
        memset(key, got.typed[i], sizeof key);
        if (ioctl(fd, TIOCSTI, key) != 0)
            break; /* a kernel that allows it no more: the keys are lost */
    }
#else
    (void)fd, (void)got; /* a system without the call: the keys are lost */
#endif
}

/* Settings that take a request's answers as they are: no echo, and every
 * byte readable at once, which poll() before each read makes of any VMIN. */
bool quiet_already(const struct termios &settings) { return !(settings.c_lflag & (ICANON | ECHO)); }

/* After a request that changed the settings: those given set again, and
 * the keys back, taken under them but unechoed; none of it where the
 * terminal no longer has the request's settings, which someone else (the
 * program, or the parent of a child of fork()) changed meanwhile, and
 * whose change stays. */
void put_back(int fd, const answers_of_request &got, const struct termios &settings) {
    struct termios now;
    if (!own_settings_in_force(fd, &now)) {
        push_keys(fd, got);
        return;
    }
    if (got.typed_count > 0) {
        struct termios unechoed = settings;
        unechoed.c_lflag &= ~(ECHO | ECHONL);
        if (change_settings(fd, unechoed, now))
            now = unechoed;
        push_keys(fd, got);
    }
    change_settings(fd, settings, now);
}

/* Waits until the bytes written have left the terminal's output queue,
 * where the kernel reports it (TIOCOUTQ): a serial line's queue, which at
 * 9600 baud may hold seconds of output ahead of a request. A
 * pseudo-terminal reports none, whatever its far end has not read yet.
 * Never longer than sent_wait_ms, nor once the queue has not gone down
 * for queue_stall_ms, as on a line that flow control holds. */
void wait_until_sent(int fd) {
#ifdef TIOCOUTQ
    if (kept_is_pseudo_terminal())
        return; /* nothing to ask */
    const int queue_stall_ms = 1000, queue_look_ms = 10;
    long long start = now_ms(), fell = start;
    int lowest = -1;
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        long long now = now_ms();
        if (lowest < 0 || queued < lowest) {
            lowest = queued;
            fell = now;
        }
        if (now - start >= sent_wait_ms || now - fell >= queue_stall_ms)
            return;
        poll(nullptr, 0, queue_look_ms);
    }
#else
    (void)fd;
#endif
}

/* Bytes that wait in the terminal's input. */
bool input_waiting(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}

} // namespace

namespace {

bool ask(int fd, COORD *cursor) {
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0)
        return false;
    /* No echo until the last answer is read, so that none lands on the
     * screen: settings of the platform's own where those in force echo. */
    bool quiet = quiet_already(saved);
    if (!quiet)
        change_settings(fd, quiet_of(saved), saved);
    /* Keys typed ahead stay where they are, in their order, for the reader
     * they were typed for, however many: no request is made over them, and
     * the cursor is not known this time. */
    if (input_waiting(fd)) {
        if (!quiet)
            put_back(fd, answers_of_request{}, saved);
        return false;
    }
    bool attributes = state.replies_to_asks != replies::cursor_only;
    state.asking_attributes = attributes;
    /* The wait runs from when the request has gone out: its write returns
     * only once the terminal takes it (after Ctrl+Q, where Ctrl+S stopped
     * the output), and then it may still wait in the output queue. An end
     * meanwhile awaits the answers as long as a request does. */
    state.asking_until = deadline_word(now_ms() + answer_wait_ms);
    emit("\x1b[6n\x1b[c", attributes ? 7 : 4);
    flush_out(fd);
    wait_until_sent(fd);
    long long deadline = now_ms() + answer_wait_ms;
    state.asking_until = deadline_word(deadline);

    answers_of_request got{};
    got.due = due_cursor | (attributes ? due_attributes : 0);
    take_answers(fd, got, deadline);
    state.asking_until = 0;
    if (quiet)
        push_keys(fd, got);
    else
        put_back(fd, got, saved);
    if (!got.reported) {
        state.replies_to_asks = replies::none;
        return false;
    }
    state.replies_to_asks =
        attributes && !(got.due & due_attributes) ? replies::cursor : replies::cursor_only;
    long row = got.row, column = got.column;
    cursor->X = static_cast<SHORT>(column > 0x7FFF ? 0x7FFF : column - 1);
    cursor->Y = static_cast<SHORT>(row > 0x7FFF ? 0x7FFF : row - 1);
    return true;
}

} // namespace

/* Not while another process of the family reads: its read would take the
 * answers. */
bool ask_cursor(int fd, COORD *cursor) {
    const int margin_ms = 100; /* the request's own deadline comes a little later */
    if (state.replies_to_asks == replies::none || state.input_shared ||
        !ask_begins(deadline_word(now_ms() + answer_wait_ms + margin_ms)))
        return false;
    bool answered = ask(fd, cursor);
    ask_ended();
    return answered;
}

void finish_request(int fd) {
    uint32_t until = state.asking_until;
    if (until == 0)
        return;
    answers_of_request got{};
    got.due = due_cursor | (state.asking_attributes ? due_attributes : 0);
    take_answers(fd, got, deadline_of(until));
    state.asking_until = 0;
    push_keys(fd, got); /* the request's settings, without echo, are still in force */
    ask_ended();
}

bool next_character(int fd, uint32_t *code) {
    /* The end of the wait for the rest of a key's sequence, -1 while none
     * runs: a signal that ends the wait leaves its end where it was, so
     * that signals coming faster than the wait still let it end. */
    long long sequence_until = -1;
    for (;;) {
        if (state.pending_first < state.pending.count) {
            *code = state.pending.codes[state.pending_first++];
            return true;
        }
        state.pending = decoded{};
        state.pending_first = 0;
        unsigned char byte;
        /* A wait that a signal ends, a stop among them, is taken up again.
         * Other calls run while this one waits. */
        struct pollfd ready = {fd, POLLIN, 0};
        int wait = -1;
        if (key_awaits_more(state.keys)) {
            if (sequence_until < 0)
                sequence_until = now_ms() + escape_wait_ms;
            long long left = sequence_until - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        } else {
            sequence_until = -1;
        }
        state.reading = true;
        unlock_calls();
        int polled = poll(&ready, 1, wait);
        bool locked = lock_calls();
        state.reading = false;
        if (!locked || !state.tty_kept || state.tty != fd)
            return false; /* the process ends, or the terminal went away meanwhile */
        if (polled < 0 && errno == EINTR) {
            after_stop(fd, true);
            continue;
        }
        if (polled == 0) {
            state.pending = key_wait_ended(state.keys);
            continue;
        }
        /* What was waiting may have been read meanwhile by a request
         * waiting for its answers, which puts it back: read only what is
         * there now. */
        if (poll(&ready, 1, 0) <= 0)
            continue;
        ssize_t count = read(fd, &byte, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue; /* EAGAIN: see flush_out */
        if (count != 1)
            return false;
        sequence_until = -1; /* from this byte on */
        state.pending = decode_key(state.keys, byte, key_reader(text_in_force()));
    }
}

void forget_keys() {
    state.keys = key_decoder{};
    state.pending = decoded{};
    state.pending_first = 0;
    state.next_unit = 0;
}

DWORD input_mode_of(const struct termios &settings) {
    return (settings.c_lflag & ICANON ? ENABLE_LINE_INPUT : 0) |
           (settings.c_lflag & ECHO ? ENABLE_ECHO_INPUT : 0) |
           (settings.c_lflag & ISIG ? ENABLE_PROCESSED_INPUT : 0);
}

/* The three input flags over the settings that the changes in force found,
 * the terminal's own where none is: line input is canonical mode (off,
 * each key arrives at once, Enter as 13), echo is echo, processed input is
 * the keys that signal. The mode of those settings gives them back
 * exactly. */
BOOL set_input_mode(int fd, DWORD mode) {
    const DWORD flags = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    struct termios now;
    if (tcgetattr(fd, &now) != 0)
        return FALSE;
    struct termios under = settings_under(now);
    if ((mode & flags) == input_mode_of(under))
        return change_settings(fd, under, now);
    struct termios wanted = under;
    if (mode & ENABLE_LINE_INPUT) {
        wanted.c_lflag |= ICANON;
        if (!(under.c_lflag & ICANON))
            wanted.c_iflag |= ICRNL;
    } else {
        wanted.c_lflag &= ~ICANON;
        wanted.c_iflag &= ~ICRNL;
        wanted.c_cc[VMIN] = 1;
        wanted.c_cc[VTIME] = 0;
    }
    if (mode & ENABLE_ECHO_INPUT)
        wanted.c_lflag |= ECHO;
    else
        wanted.c_lflag &= ~(ECHO | ECHONL);
    if (mode & ENABLE_PROCESSED_INPUT) {
        wanted.c_lflag |= ISIG;
    } else {
        wanted.c_lflag &= ~(ISIG | IEXTEN);
        wanted.c_iflag &= ~IXON;
    }
    return change_settings(fd, wanted, now);
}

} // namespace terminal
} // namespace con

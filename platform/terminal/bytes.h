/* The terminal platform's byte-level pieces, pure functions of their input
 * with no terminal behind them: the scanner of the terminal's answers, the
 * decoder of typed keys, and the width of a character on the screen. */
#ifndef TERMINAL_BYTES_H
#define TERMINAL_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include "console_platform.h"

namespace con {
namespace terminal {

/* ---- Answers ----------------------------------------------------------------
 * While the platform waits for the terminal's answers to its requests, the
 * bytes that arrive are the answers and whatever keys were typed around
 * them. The scanner picks out a cursor report, CSI row ; column R, and the
 * primary device attributes, CSI ? ... c; every other byte is given back as
 * typed, in order. It holds no more than answer_hold bytes of a sequence:
 * numbers of any length saturate, and what does not fit is dropped. */

const int answer_hold = 32;

enum class answer { none, cursor, attributes };

struct answer_scanner {
    int stage = 0; /* 0 between sequences, 1 after ESC, 2 in CSI */
    unsigned char held[answer_hold];
    int held_count = 0;
    bool marked = false;  /* a '?' opened the parameters */
    bool foreign = false; /* a byte that no answer of ours holds */
    int parameters = 0;   /* separators seen */
    long values[2] = {0, 0};
    bool given[2] = {false, false};
};

struct scanned {
    answer kind = answer::none;
    long row = 0, column = 0; /* of a cursor report, 1-based, saturated */
    int typed_count = 0;      /* bytes given back as typed */
    unsigned char typed[answer_hold + 1];
};

/* The scanner takes one byte. */
scanned scan_answer(answer_scanner &scanner, unsigned char byte);

/* The bytes of a sequence cut short, as typed; the scanner starts afresh. */
scanned scan_end(answer_scanner &scanner);

/* ---- Keys -------------------------------------------------------------------
 * Typed bytes as the characters that a console read gives: decoded in the
 * locale's encoding (UTF-8 by default, or by a character reader), a byte
 * that cannot start or continue a character read as U+FFFD, and the
 * longest start of a character that a byte breaks read as one U+FFFD, the
 * byte that broke it read again on its own; the escape sequences of keys
 * that give no character (cursor and function keys and their kin, CSI ...
 * final or SS3 final) dropped whole. A byte below 0x80 that starts no
 * sequence is its ASCII character in every encoding. Escape with another
 * key is that key, as Alt with a key gives the key's character; Escape
 * with nothing after it within a short wait is the character 27. */

/* What the bytes given make in an encoding: one whole character of all of
 * them, the start of one that wants more, or none. */
enum class character_read { whole, more, none };
struct character_reader {
    character_read (*read)(const void *context, const unsigned char *bytes, size_t count,
                           uint32_t *code);
    const void *context;
};

const int key_hold = 8; /* the most bytes of one character that a reader is given */

struct key_decoder {
    /* 0 between keys, 1 in UTF-8, 2 after ESC, 3 in CSI, 4 after SS3, 5 in
     * a character of a reader's */
    int stage = 0;
    uint32_t code = 0;
    int more = 0;             /* continuation bytes still due */
    unsigned char lowest = 0; /* the range of the next continuation byte */
    unsigned char highest = 0;
    unsigned char held[key_hold]; /* a reader's character so far */
    int held_count = 0;
};

struct decoded {
    int count = 0; /* characters completed: 0, 1 or 2 */
    uint32_t codes[2] = {0, 0};
};

/* Without a reader, the bytes are UTF-8. */
/* A control byte, C0 or DEL, ends a character that a multibyte encoding
 * had begun: none of the encodings of East Asia has one among a
 * character's later bytes, and a locale's reader may still wait for more
 * after it (glibc's GB18030 after 81 30). So Enter always ends a read. */
inline bool breaks_character(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

decoded decode_key(key_decoder &decoder, unsigned char byte,
                   const character_reader *reader = nullptr);

/* Nothing more came within the wait. */
decoded key_wait_ended(key_decoder &decoder);

/* True after a lone ESC, when only a wait tells Escape from a key's
 * sequence. */
bool key_awaits_more(const key_decoder &decoder);

/* ---- UTF-8 text -------------------------------------------------------------
 * Narrow text under a UTF-8 locale, as the model's 16-bit units: each
 * character one unit, '?' for one beyond the BMP, which no cell of the
 * model holds, and one '?' for each malformed sequence, its longest start
 * that could still have been a character; the byte that broke it is read
 * again on its own. */

/* Decodes from bytes[*at] on, up to length bytes in all and to room units;
 * *at moves past what was decoded. The number of units written. */
size_t decode_utf8(const unsigned char *bytes, size_t length, size_t *at, WCHAR *units,
                   size_t room);

/* ---- Widths -------------------------------------------------------------- */

/* True when every terminal draws the unit in exactly one cell; false for the
 * wide, zero-width, unassigned and control units, which the platform draws
 * as '?'. From Unicode's own data (widths.cpp, generated). */
extern const unsigned char doubtful_first[32]; /* the first 256 units, a bit each */
bool one_cell_beyond_first(WCHAR unit);
inline bool one_cell(WCHAR unit) {
    if (unit < 0x100)
        return (doubtful_first[unit >> 3] >> (unit & 7) & 1) == 0;
    return one_cell_beyond_first(unit);
}

/* ---- The terminal's description ------------------------------------------ */

/* True when the compiled terminfo entry of the terminal named term says
 * that its erases fill in the current background colour (the boolean bce);
 * false where it says not, or no entry can be read. The entry is looked
 * for where terminfo keeps them: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS,
 * then the system's folders (terminfo.cpp). A name with a slash, or "."
 * or "..", names no entry. */
bool erases_in_colour(const char *term);
/* The size that the same entry gives: its cols and lines, each 0 where it
 * gives none or no entry can be read. */
void entry_size(const char *term, int *cols, int *lines);

} // namespace terminal
} // namespace con

#endif

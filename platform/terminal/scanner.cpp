/* The answer scanner and the key decoder: bytes in, answers and characters
 * out, with no terminal behind them. */
#include "bytes.h"

namespace con {
namespace terminal {
namespace {

const unsigned char escape = 0x1B;
const long largest_number = 1000000; /* answers beyond any screen saturate here */
const uint32_t replacement = 0xFFFD; /* for bytes that are not UTF-8 */
const uint32_t escape_character = 27;

bool parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

void give_back(scanned &out, const unsigned char *bytes, int count) {
    for (int i = 0; i < count && out.typed_count < answer_hold + 1; ++i)
        out.typed[out.typed_count++] = bytes[i];
}

void hold(answer_scanner &s, unsigned char byte) {
    if (s.held_count < answer_hold)
        s.held[s.held_count++] = byte;
}

void start_sequence(answer_scanner &s) {
    s = answer_scanner{};
    s.stage = 1;
    s.held[0] = escape;
    s.held_count = 1;
}

/* A control sequence ended with final: an answer of ours, or typed. */
void finish(answer_scanner &s, unsigned char final, scanned &out) {
    bool two_numbers = s.parameters == 1;
    if (!s.foreign && !s.marked && final == 'R' && two_numbers) {
        out.kind = answer::cursor;
        out.row = s.given[0] ? s.values[0] : 1; /* an empty parameter is 1 */
        out.column = s.given[1] ? s.values[1] : 1;
    } else if (!s.foreign && s.marked && final == 'c') {
        out.kind = answer::attributes;
    } else {
        give_back(out, s.held, s.held_count);
        give_back(out, &final, 1);
    }
    s = answer_scanner{};
}

} // namespace

scanned scan_answer(answer_scanner &s, unsigned char byte) {
    scanned out;
    if (s.stage == 0) {
        if (byte == escape)
            start_sequence(s);
        else
            give_back(out, &byte, 1);
        return out;
    }
    if (byte == escape) { /* a new sequence: what came before it was typed */
        give_back(out, s.held, s.held_count);
        start_sequence(s);
        return out;
    }
    if (s.stage == 1) {
        if (byte == '[') {
            hold(s, byte);
            s.stage = 2;
        } else {
            give_back(out, s.held, s.held_count);
            give_back(out, &byte, 1);
            s = answer_scanner{};
        }
        return out;
    }
    /* In a control sequence. A control character or anything outside the
     * sequence's bytes is taken as typed in the middle of it, and the
     * sequence goes on, as a terminal acts on a control inside one. */
    if (byte < 0x20 || byte >= 0x7F) {
        give_back(out, &byte, 1);
    } else if (final_byte(byte)) {
        finish(s, byte, out);
    } else {
        hold(s, byte);
        bool first = s.held_count == 3 && s.parameters == 0 && !s.given[0];
        if (byte >= '0' && byte <= '9') {
            if (s.parameters < 2) {
                long &value = s.values[s.parameters];
                value = value * 10 + (byte - '0');
                if (value > largest_number)
                    value = largest_number;
                s.given[s.parameters] = true;
            }
        } else if (byte == ';') {
            ++s.parameters;
        } else if (byte == '?' && first) {
            s.marked = true;
        } else {
            s.foreign = true; /* a byte that neither answer holds */
        }
        if (s.parameters > 1 && !s.marked)
            s.foreign = true; /* more numbers than a cursor report has */
    }
    return out;
}

scanned scan_end(answer_scanner &s) {
    scanned out;
    give_back(out, s.held, s.held_count);
    s = answer_scanner{};
    return out;
}

namespace {

void put(decoded &out, uint32_t code) { out.codes[out.count++] = code; }

/* The reader's character of the bytes held: given, awaited, or, where
 * the bytes form none, U+FFFD for the longest start of one, and the byte
 * after it read again on its own. */
void read_held(key_decoder &d, const character_reader *reader, decoded &out);

/* A byte with no sequence open: a character, or the start of one. */
void begin(key_decoder &d, unsigned char byte, decoded &out, const character_reader *reader) {
    d = key_decoder{};
    if (byte == escape) {
        d.stage = 2;
    } else if (byte < 0x80) {
        put(out, byte);
    } else if (reader != nullptr) {
        d.stage = 5;
        d.held[d.held_count++] = byte;
        read_held(d, reader, out);
    } else if (byte < 0xC2 || byte > 0xF4) {
        put(out, replacement);
    } else {
        d.stage = 1;
        d.more = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        d.code = byte & (0x3F >> d.more);
        /* The second byte's range shuts out overlong forms, surrogates and
         * code points beyond U+10FFFF. */
        d.lowest = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
        d.highest = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
    }
}

void read_held(key_decoder &d, const character_reader *reader, decoded &out) {
    uint32_t code = 0;
    character_read got =
        reader->read(reader->context, d.held, static_cast<size_t>(d.held_count), &code);
    if (got == character_read::whole) {
        put(out, code);
        d = key_decoder{};
    } else if (got == character_read::none || d.held_count == key_hold) {
        put(out, replacement);
        if (d.held_count == 1 || got == character_read::more) {
            d = key_decoder{};
        } else {
            unsigned char breaking = d.held[d.held_count - 1];
            begin(d, breaking, out, reader);
        }
    }
}

} // namespace

decoded decode_key(key_decoder &d, unsigned char byte, const character_reader *reader) {
    decoded out;
    switch (d.stage) {
    case 0: begin(d, byte, out, reader); break;
    case 1:
        if (byte < d.lowest || byte > d.highest) {
            put(out, replacement);
            begin(d, byte, out, reader); /* the byte that broke it counts on its own */
            break;
        }
        d.code = (d.code << 6) | (byte & 0x3F);
        d.lowest = 0x80;
        d.highest = 0xBF;
        if (--d.more == 0) {
            put(out, d.code);
            d = key_decoder{};
        }
        break;
    case 2:
        if (byte == '[')
            d.stage = 3;
        else if (byte == 'O')
            d.stage = 4;
        else if (byte == escape)
            put(out, escape_character); /* the first Escape stood alone */
        else
            begin(d, byte, out, reader); /* Escape with a key: the key */
        break;
    case 3:
    case 4:
        if (final_byte(byte))
            d = key_decoder{}; /* the whole sequence is dropped */
        else if (!parameter_byte(byte) && !intermediate_byte(byte))
            begin(d, byte, out, reader); /* not a sequence after all: the byte counts */
        break;
    case 5:
        /* The encoding changed under it, or a control broke it. */
        if (reader == nullptr || breaks_character(byte)) {
            put(out, replacement);
            begin(d, byte, out, reader);
            break;
        }
        d.held[d.held_count++] = byte;
        read_held(d, reader, out);
        break;
    }
    return out;
}

decoded key_wait_ended(key_decoder &d) {
    decoded out;
    if (d.stage == 2) {
        put(out, escape_character);
        d = key_decoder{};
    }
    return out;
}

bool key_awaits_more(const key_decoder &d) { return d.stage == 2; }

size_t decode_utf8(const unsigned char *bytes, size_t length, size_t *at, WCHAR *units,
                   size_t room) {
    const WCHAR malformed = '?', beyond_bmp = '?';
    size_t count = 0;
    while (*at < length && count < room) {
        unsigned char lead = bytes[(*at)++];
        int more = lead < 0x80   ? 0
                   : lead < 0xC2 ? -1
                   : lead < 0xE0 ? 1
                   : lead < 0xF0 ? 2
                   : lead < 0xF5 ? 3
                                 : -1;
        if (more < 0) {
            units[count++] = malformed;
            continue;
        }
        uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
        /* The range of the first continuation byte rules out overlong forms,
         * surrogates and codes past U+10FFFF. */
        unsigned char lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        bool whole = true;
        for (int k = 0; k < more; ++k) {
            if (*at >= length || bytes[*at] < lowest || bytes[*at] > highest) {
                whole = false; /* the breaking byte is read again */
                break;
            }
            code = code << 6 | (bytes[(*at)++] & 0x3F);
            lowest = 0x80;
            highest = 0xBF;
        }
        units[count++] = !whole ? malformed : code >= 0x10000 ? beyond_bmp : WCHAR(code);
    }
    return count;
}

} // namespace terminal
} // namespace con

/* Text: every conversion between the characters of the locale in force,
 * the console's narrow set, the model's UTF-16 units and the bytes that the
 * terminal is sent.
 *
 * What it knows by itself: UTF-8, both ways (the pure decoders of narrow
 * text and of keys are scanner.cpp's), and Latin-1, whose bytes are the
 * first 256 units.
 *
 * What it asks of the locale, and nothing else:
 * - its name: the program's LC_CTYPE once the program set a locale other
 *   than C or POSIX; otherwise the first of LC_ALL, LC_CTYPE and LANG that
 *   is set and not empty, as POSIX chooses. A name that newlocale() cannot
 *   make, a locale not installed, counts as C.
 * - its codeset, by nl_langinfo_l(CODESET): "UTF-8" is read by the code
 *   here; every other is the locale's to convert.
 * - its characters, by mbrtowc() and wcrtomb() under the locale
 *   (uselocale() for the thread at work, around each use): the character
 *   of each single byte, read once a locale; and, where a character takes
 *   more than one byte (MB_CUR_MAX above 1: EUC-JP, SJIS, GB18030, BIG5,
 *   EUC-KR), the character of the bytes typed or written, and the bytes of
 *   a unit sent. An encoding with shift states is read as if each
 *   character began in the initial state.
 * The C library converts 8-bit and multibyte codesets through its gconv
 * modules: where it has none (the sysroots of cross compilers under
 * qemu-user), no byte beyond ASCII is a character, as under C.
 *
 * The narrow set, the console's code page for narrow cells, narrow keys
 * and narrow text, is the locale's own characters of one byte, and
 * Latin-1 for each byte that is no character of one byte in the locale:
 * under an 8-bit locale its own 256 bytes, under UTF-8 Latin-1, under a
 * multibyte locale ASCII with its one-byte characters (SJIS's halfwidth
 * katakana) and Latin-1 elsewhere. A unit that the set lacks is '?'.
 *
 * The terminal is taken to be of the locale's encoding: a unit is sent as
 * the locale's whole character, UTF-8 or its bytes, and one that the
 * locale lacks as '?'. Under an 8-bit locale a byte from 0x80 to 0x9F is
 * sent only where the locale has a character there that draws (KOI8-R's
 * box drawing, CP1251's dashes and quotes): where the locale's own
 * character there is a C1 control (the ISO 8859 sets), a terminal
 * of that encoding takes the byte for the control (0x9B as CSI), and the
 * drawing sends none of those, as it sends no control. */
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "terminal.h"

static_assert(MB_LEN_MAX <= con::terminal::most_terminal_bytes, "a character's bytes fit");

namespace con {
namespace terminal {

/* The locale's characters, as text.cpp reads them once a locale. */
struct text_set {
    enum kind { utf8, one_byte, multibyte } kind;
    locale_t locale; /* null for C; kept while it is the one in force */
    /* Each byte's character as one byte in the locale, 0 for none. */
    WCHAR character[0x100];
    /* The narrow set: each byte's unit, and back, ordered by unit, the
     * locale's own characters before Latin-1's where both have a unit. */
    WCHAR narrow[0x100];
    struct pair {
        WCHAR unit;
        unsigned char byte;
        bool own;
    } by_unit[0x100];
    int pairs;
    character_reader keys;
    /* Everything above is read: the locale was made (loaded() below). */
    bool read;
};

namespace {

const WCHAR unknown_narrow = '?';
const size_t name_room = 128;

/* The locale's name, as the locale is chosen. */
const char *locale_name() {
    const char *current = setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && strcmp(current, "C") != 0 && strcmp(current, "POSIX") != 0)
        return current;
    static const char *const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *variable : variables) {
        const char *value = getenv(variable);
        if (value != nullptr && *value != 0)
            return value;
    }
    return "C";
}

/* Runs read with the locale for this thread, then gives the thread back
 * what it had. */
template <typename Read> auto under(locale_t locale, Read read) {
    locale_t before = uselocale(locale != nullptr ? locale : LC_GLOBAL_LOCALE);
    auto result = read();
    uselocale(before);
    return result;
}

/* The character of bytes[0..count) under the locale in force for the
 * thread: whole, a start that wants more bytes, or none. */
character_read read_under(const unsigned char *bytes, size_t count, uint32_t *code) {
    wchar_t wide = 0;
    mbstate_t shift = {};
    size_t length = mbrtowc(&wide, reinterpret_cast<const char *>(bytes), count, &shift);
    if (length == static_cast<size_t>(-2))
        return character_read::more;
    /* Only a character of all the bytes given is whole; the NUL is none. */
    if (length != count || wide <= 0 || static_cast<unsigned long>(wide) > 0x10FFFF ||
        (wide >= 0xD800 && wide <= 0xDFFF))
        return character_read::none;
    *code = static_cast<uint32_t>(wide);
    return character_read::whole;
}

character_read read_of_set(const void *context, const unsigned char *bytes, size_t count,
                           uint32_t *code) {
    const text_set &set = *static_cast<const text_set *>(context);
    if (set.kind == text_set::one_byte) {
        if (count != 1 || set.character[bytes[0]] == 0)
            return character_read::none;
        *code = set.character[bytes[0]];
        return character_read::whole;
    }
    return under(set.locale, [&] { return read_under(bytes, count, code); });
}

/* Fills the set for the locale in force for the thread. */
void read_set(text_set &set) {
    const char *name = nl_langinfo(CODESET);
    bool utf8 = strcmp(name, "UTF-8") == 0;
    set.kind = utf8 ? text_set::utf8 : MB_CUR_MAX > 1 ? text_set::multibyte : text_set::one_byte;
    for (int byte = 0; byte < 0x100; ++byte) {
        unsigned char one = static_cast<unsigned char>(byte);
        uint32_t code = 0;
        /* Below 0x80 every byte is its ASCII character, as the keys are,
         * whatever the locale's table says (SJIS's gives 0x5C as the yen
         * sign and 0x7E as the overline, which its users type and see as the
         * backslash and the tilde). */
        if (byte < 0x80) {
            set.character[byte] = static_cast<WCHAR>(byte);
            continue;
        }
        bool own = !utf8 && read_under(&one, 1, &code) == character_read::whole && code < 0x10000;
        set.character[byte] = own ? static_cast<WCHAR>(code) : 0;
    }
}

/* The narrow set and its order by unit. */
void order_narrow(text_set &set) {
    for (int byte = 0; byte < 0x100; ++byte) {
        bool own = byte == 0 || set.character[byte] != 0;
        set.narrow[byte] = own ? set.character[byte] : static_cast<WCHAR>(byte);
        set.by_unit[byte] = text_set::pair{set.narrow[byte], static_cast<unsigned char>(byte), own};
    }
    qsort(set.by_unit, 0x100, sizeof set.by_unit[0], [](const void *a, const void *b) {
        const text_set::pair &x = *static_cast<const text_set::pair *>(a);
        const text_set::pair &y = *static_cast<const text_set::pair *>(b);
        if (x.unit != y.unit)
            return x.unit < y.unit ? -1 : 1;
        if (x.own != y.own)
            return x.own ? -1 : 1;
        return x.byte < y.byte ? -1 : x.byte > y.byte;
    });
    /* One byte a unit: the first, the locale's own where it has one. */
    int kept = 0;
    for (int i = 0; i < 0x100; ++i)
        if (kept == 0 || set.by_unit[kept - 1].unit != set.by_unit[i].unit)
            set.by_unit[kept++] = set.by_unit[i];
    set.pairs = kept;
}

/* The byte of the narrow set for the unit, or null. */
const text_set::pair *narrow_pair(const text_set &set, uint32_t unit) {
    int low = 0, high = set.pairs - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (set.by_unit[middle].unit == unit)
            return &set.by_unit[middle];
        if (set.by_unit[middle].unit < unit)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

size_t utf8_bytes(WCHAR unit, char *bytes) {
    if (unit < 0x80) {
        bytes[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
        bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
    bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

} // namespace

namespace {

text_set set_in_force;
char name_in_force[name_room];

/* The set read in full, once a locale: making a locale costs the C library
 * a dozen system calls and reading its files (the locale's archive or
 * folder, its aliases, the gconv modules' cache), which a call whose
 * characters and keys are all ASCII, every locale's own below 0x80, never
 * needs. */
void loaded(const text_set &) {
    text_set &set = set_in_force;
    if (set.read)
        return;
    const char *now = locale_name();
    set.locale = strcmp(now, "C") == 0 || strcmp(now, "POSIX") == 0
                     ? nullptr
                     : newlocale(LC_CTYPE_MASK, now, locale_t{});
    if (set.locale != nullptr) {
        under(set.locale, [&] {
            read_set(set);
            return 0;
        });
    } else {
        /* C: ASCII, each other byte no character. */
        set.kind = text_set::one_byte;
        for (int byte = 0; byte < 0x100; ++byte)
            set.character[byte] = byte < 0x80 ? static_cast<WCHAR>(byte) : 0;
    }
    order_narrow(set);
    set.keys = character_reader{read_of_set, &set};
    set.read = true;
}

} // namespace

/* Only the locale's name is looked at here; its characters are read when a
 * unit or byte beyond ASCII, or a key, first needs them. */
const text_set &text_in_force() {
    static bool known;
    text_set &set = set_in_force;
    const char *now = locale_name();
    if (known && strncmp(name_in_force, now, sizeof name_in_force) == 0)
        return set;
    known = strlen(now) < sizeof name_in_force;
    strncpy(name_in_force, now, sizeof name_in_force);
    if (set.read && set.locale != nullptr)
        freelocale(set.locale);
    set.locale = nullptr;
    set.read = false;
    return set;
}

size_t units_of_text(const text_set &set, const unsigned char *bytes, size_t length, size_t *at,
                     WCHAR *units, size_t room) {
    size_t count = 0;
    /* ASCII is every locale's own. */
    while (!set.read && count < room && *at < length && bytes[*at] < 0x80)
        units[count++] = bytes[(*at)++];
    if (count == room || *at == length)
        return count;
    loaded(set);
    if (set.kind == text_set::utf8)
        return count + decode_utf8(bytes, length, at, units + count, room - count);
    if (set.kind == text_set::one_byte) {
        for (; count < room && *at < length; ++count, ++*at)
            units[count] = set.narrow[bytes[*at]];
        return count;
    }
    /* Each character one unit, '?' beyond the BMP, which no cell holds; a
     * byte that starts none is '?', and so is the longest start of one that
     * the next byte breaks, which is read again on its own. */
    return under(set.locale, [&] {
        while (count < room && *at < length) {
            unsigned char lead = bytes[*at];
            if (lead < 0x80) {
                units[count++] = lead;
                ++*at;
                continue;
            }
            size_t taken = 1;
            uint32_t code = 0;
            character_read got;
            while ((got = read_under(bytes + *at, taken, &code)) == character_read::more &&
                   *at + taken < length && !breaks_character(bytes[*at + taken]))
                ++taken;
            if (got == character_read::none && taken > 1)
                --taken; /* the start that the last byte broke */
            units[count++] = got == character_read::whole && code < 0x10000
                                 ? static_cast<WCHAR>(code)
                                 : unknown_narrow;
            *at += taken;
        }
        return count;
    });
}

WCHAR unit_of_narrow(const text_set &set, CHAR narrow) {
    unsigned char byte = static_cast<unsigned char>(narrow);
    if (byte < 0x80)
        return byte;
    loaded(set);
    return set.narrow[byte];
}

CHAR narrow_of_unit(const text_set &set, uint32_t unit) {
    if (unit < 0x80)
        return static_cast<CHAR>(unit);
    loaded(set);
    const text_set::pair *found = unit < 0x10000 ? narrow_pair(set, unit) : nullptr;
    return static_cast<CHAR>(found != nullptr ? found->byte : unknown_narrow);
}

size_t terminal_bytes(const text_set &set, WCHAR unit, char *bytes) {
    if (unit < 0x80) {
        bytes[0] = static_cast<char>(unit);
        return 1;
    }
    loaded(set);
    if (set.kind == text_set::utf8)
        return utf8_bytes(unit, bytes);
    if (set.kind == text_set::one_byte) {
        /* Never a C1 control, which the terminal would obey. */
        const text_set::pair *found = unit < 0xA0 ? nullptr : narrow_pair(set, unit);
        bytes[0] = static_cast<char>(found != nullptr && found->own ? found->byte : unknown_narrow);
        return 1;
    }
    size_t length = under(set.locale, [&] {
        mbstate_t shift = {};
        return wcrtomb(bytes, static_cast<wchar_t>(unit), &shift);
    });
    if (length == 0 || length > most_terminal_bytes) {
        bytes[0] = static_cast<char>(unknown_narrow);
        return 1;
    }
    return length;
}

bool sends_as_itself(const text_set &set, WCHAR unit) {
    char bytes[most_terminal_bytes];
    return unit == unknown_narrow ||
           !(terminal_bytes(set, unit, bytes) == 1 && bytes[0] == unknown_narrow);
}

bool draws_in(const text_set &set, WCHAR unit, int cells) {
    if (unit < 0x80)
        return true;
    loaded(set);
    if (set.kind == text_set::utf8)
        return true;
    if (!sends_as_itself(set, unit))
        return false;
    if (set.kind == text_set::one_byte)
        return cells == 1;
    /* A terminal of a multibyte encoding draws a character as wide as the
     * locale's own width says, which for a character of two bytes is two
     * cells more often than Unicode's width gives (EUC-JP's and SJIS's
     * cent, pound and minus signs, JIS X 0212's Latin letters). */
    return under(set.locale, [&] { return wcwidth(static_cast<wchar_t>(unit)); }) == cells;
}

int ambiguous_width() {
    /* A terminal of an 8-bit encoding draws every character in one cell. */
    const text_set &set = text_in_force();
    loaded(set);
    if (set.kind == text_set::one_byte)
        return 1;
    const char *setting = getenv("CON_AMBIGUOUS_WIDTH");
    if (setting != nullptr && (strcmp(setting, "1") == 0 || strcmp(setting, "2") == 0))
        return setting[0] - '0';
    /* The multibyte encodings are East Asia's, whatever the locale's name
     * (an alias such as "japanese"). */
    if (set.kind == text_set::multibyte)
        return 0;
    const char *name = locale_name();
    static const char *const languages[] = {"ja", "ko", "zh"};
    for (const char *language : languages)
        if (strncmp(name, language, 2) == 0 && (name[2] == 0 || strchr("_.@", name[2]) != nullptr))
            return 0;
    return 1;
}

const character_reader *key_reader(const text_set &set) {
    loaded(set);
    return set.kind == text_set::utf8 ? nullptr : &set.keys;
}

} // namespace terminal
} // namespace con

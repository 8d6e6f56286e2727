/* What the platform reads of the terminal's terminfo entry, from the
 * entry's compiled file (term(5)): a header of six 16-bit little-endian
 * counts, the magic number first (0432, or 01036 for an entry with 32-bit
 * numbers), then the names' size, the booleans' count and the numbers'
 * count; then the names; then one byte a boolean, in the standard order,
 * in which bce is the 29th; then, from an even offset, the numbers, each
 * 16 bits or, under the second magic number, 32 bits, little-endian, in
 * the standard order, in which cols is the first and lines the third, a
 * negative one absent. Every count is checked against the bytes read. An
 * entry is read only when it is a regular file of no more than an entry's
 * largest size, opened without waiting: a FIFO or a terminal put in its
 * place would hold the call, or take a line typed for the program. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "portable.h"

namespace con {
namespace terminal {

/* The environment's value, unless the program runs with privileges that it
 * was not started with: secure_getenv() where the C library has it (glibc,
 * musl), elsewhere the same test by the process's own ids. */
const char *trusted_getenv(const char *name) {
#if CON_EXTENSIONS && (defined(__GLIBC__) || defined(__linux__))
    return secure_getenv(name);
#else
    return getuid() == geteuid() && getgid() == getegid() ? getenv(name) : nullptr;
#endif
}

namespace {

const int bce_index = 28;
const int cols_index = 0, lines_index = 2;
const int legacy_magic = 0432, wide_magic = 01036;
const off_t largest_entry = 32768; /* term(5): the extended format's limit */
const int header_size = 12;

int little_16(const unsigned char *bytes) { return bytes[0] | bytes[1] << 8; }

/* What an entry says: bce, and cols and lines, 0 where it gives none. */
struct entry_facts {
    bool bce;
    int cols, lines;
};

/* A number of the entry at index, 0 where it is absent or not read. */
int number_at(const unsigned char *entry, size_t got, size_t first, int count, bool wide,
              int index) {
    size_t width = wide ? 4 : 2;
    size_t at = first + static_cast<size_t>(index) * width;
    if (index >= count || at + width > got)
        return 0;
    long value = little_16(entry + at);
    if (wide) {
        uint32_t whole =
            static_cast<uint32_t>(value) | static_cast<uint32_t>(little_16(entry + at + 2)) << 16;
        value = whole > 0x7FFFFFFF ? -1 : static_cast<long>(whole);
    } else if (value > 0x7FFF) {
        value = -1; /* a negative 16-bit number */
    }
    return value > 0 && value <= 0x7FFFFFFF ? static_cast<int>(value) : 0;
}

/* True with what the entry in folder says, false when there is no entry to
 * read there. */
bool entry_in(const char *folder, size_t folder_length, const char *term, entry_facts *facts) {
    char path[4096];
    int length = snprintf(path, sizeof path, "%.*s/%c/%s", static_cast<int>(folder_length), folder,
                          term[0], term);
    if (folder_length == 0 || length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status;
    unsigned char head[header_size + 4096 + 512 + 1 + 3 * 4]; /* to lines, 32-bit */
    ssize_t got = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largest_entry)
        got = read(fd, head, sizeof head);
    close(fd);
    if (got < header_size)
        return false;
    int magic = little_16(head), names = little_16(head + 2), booleans = little_16(head + 4),
        numbers = little_16(head + 6);
    if ((magic != legacy_magic && magic != wide_magic) || names > 4096 || booleans > 512 ||
        numbers > 0x7FFF)
        return false;
    size_t at = header_size + static_cast<size_t>(names);
    if (booleans > bce_index && at + bce_index >= static_cast<size_t>(got))
        return false;
    facts->bce = booleans > bce_index && head[at + bce_index] == 1;
    at += static_cast<size_t>(booleans);
    at += at % 2; /* the numbers start at an even offset */
    bool wide = magic == wide_magic;
    facts->cols = number_at(head, static_cast<size_t>(got), at, numbers, wide, cols_index);
    facts->lines = number_at(head, static_cast<size_t>(got), at, numbers, wide, lines_index);
    return true;
}

/* What the entry that TERM names says, from the first folder that has it;
 * nothing (all false and 0) where none has. */
entry_facts read_entry(const char *term) {
    static const char *const system_folders[] = {"/etc/terminfo", "/lib/terminfo",
                                                 "/usr/share/terminfo"};
    entry_facts facts = {false, 0, 0};
    if (term == nullptr || *term == 0 || strchr(term, '/') != nullptr || strcmp(term, ".") == 0 ||
        strcmp(term, "..") == 0)
        return facts;
    /* The folders in terminfo's order, each tried until one has the entry.
     * Where a program runs with privileges it was not started with, the
     * environment names no folder. */
    bool found = false;
    const char *own = trusted_getenv("TERMINFO");
    if (own != nullptr)
        found = entry_in(own, strlen(own), term, &facts);
    const char *home = trusted_getenv("HOME");
    char folder[4096];
    if (!found && home != nullptr && *home != 0) {
        int length = snprintf(folder, sizeof folder, "%s/.terminfo", home);
        if (length > 0 && static_cast<size_t>(length) < sizeof folder)
            found = entry_in(folder, static_cast<size_t>(length), term, &facts);
    }
    /* A list's empty member stands for the system's folders, which are
     * looked at after it anyway. */
    const char *list = trusted_getenv("TERMINFO_DIRS");
    for (const char *at = list; !found && at != nullptr;) {
        const char *end = strchr(at, ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        found = entry_in(at, length, term, &facts);
        at = end != nullptr ? end + 1 : nullptr;
    }
    for (const char *system : system_folders)
        if (!found)
            found = entry_in(system, strlen(system), term, &facts);
    if (!found)
        facts = entry_facts{false, 0, 0};
    return facts;
}

} // namespace

bool erases_in_colour(const char *term) { return read_entry(term).bce; }

void entry_size(const char *term, int *cols, int *lines) {
    entry_facts facts = read_entry(term);
    *cols = facts.cols;
    *lines = facts.lines;
}

} // namespace terminal
} // namespace con

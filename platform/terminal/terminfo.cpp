/* The one capability that the platform reads of the terminal's terminfo
 * entry, from the entry's compiled file (term(5)): a header of six 16-bit
 * little-endian counts, the magic number first (0432, or 01036 for an entry
 * with 32-bit numbers), then the names' size and the booleans' count; then
 * the names; then one byte a boolean, in the standard order, in which bce
 * is the 29th. Every count is checked against the bytes read. An entry is
 * read only when it is a regular file of no more than an entry's largest
 * size, opened without waiting: a FIFO or a terminal put in its place
 * would hold the call, or take a line typed for the program. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "portable.h"

namespace con {
namespace terminal {
namespace {

const int bce_index = 28;
const int legacy_magic = 0432, wide_magic = 01036;
const off_t largest_entry = 32768; /* term(5): the extended format's limit */

int little_16(const unsigned char *bytes) { return bytes[0] | bytes[1] << 8; }

/* 1 when the entry in folder says bce, 0 when it says not, -1 when there
 * is no entry to read there. */
int bce_in(const char *folder, size_t folder_length, const char *term) {
    char path[4096];
    int length = snprintf(path, sizeof path, "%.*s/%c/%s", static_cast<int>(folder_length), folder,
                          term[0], term);
    if (folder_length == 0 || length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat status;
    unsigned char head[12 + 4096 + 64];
    ssize_t got = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largest_entry)
        got = read(fd, head, sizeof head);
    close(fd);
    if (got < 12)
        return -1;
    int magic = little_16(head), names = little_16(head + 2), booleans = little_16(head + 4);
    if ((magic != legacy_magic && magic != wide_magic) || names > 4096 || booleans < 0)
        return -1;
    if (booleans <= bce_index)
        return 0;
    size_t at = 12 + static_cast<size_t>(names) + bce_index;
    if (at >= static_cast<size_t>(got))
        return -1;
    return head[at] == 1;
}

} // namespace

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

bool erases_in_colour(const char *term) {
    static const char *const system_folders[] = {"/etc/terminfo", "/lib/terminfo",
                                                 "/usr/share/terminfo"};
    if (term == nullptr || *term == 0 || strchr(term, '/') != nullptr || strcmp(term, ".") == 0 ||
        strcmp(term, "..") == 0)
        return false;
    /* The folders in terminfo's order, each tried until one has the entry.
     * Where a program runs with privileges it was not started with, the
     * environment names no folder. */
    int found = -1;
    const char *own = trusted_getenv("TERMINFO");
    if (own != nullptr)
        found = bce_in(own, strlen(own), term);
    const char *home = trusted_getenv("HOME");
    char folder[4096];
    if (found < 0 && home != nullptr && *home != 0) {
        int length = snprintf(folder, sizeof folder, "%s/.terminfo", home);
        if (length > 0 && static_cast<size_t>(length) < sizeof folder)
            found = bce_in(folder, static_cast<size_t>(length), term);
    }
    /* A list's empty member stands for the system's folders, which are
     * looked at after it anyway. */
    const char *list = trusted_getenv("TERMINFO_DIRS");
    for (const char *at = list; found < 0 && at != nullptr;) {
        const char *end = strchr(at, ':');
        size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        found = bce_in(at, length, term);
        at = end != nullptr ? end + 1 : nullptr;
    }
    for (const char *system : system_folders)
        if (found < 0)
            found = bce_in(system, strlen(system), term);
    return found == 1;
}

} // namespace terminal
} // namespace con

/* The terminal's settings as the kernel takes them (kernel_settings.cpp),
 * in fields of their own, since the kernel's record and the C library's
 * share a name. */
#ifndef CON_TERMINAL_KERNEL_SETTINGS_H
#define CON_TERMINAL_KERNEL_SETTINGS_H

#include "portable.h"

namespace con {
namespace terminal {

struct settings_fields {
    unsigned iflag, oflag, cflag, lflag;
    unsigned char line;
    const unsigned char *cc;
    unsigned cc_count;
};

#if CON_EXTENSIONS && defined(__linux__)
/* Sets them at once (TCSANOW); false when the kernel refused them. */
bool set_kernel_settings(int fd, const settings_fields &fields);
#endif

} // namespace terminal
} // namespace con

#endif

/* The terminal's settings set with one system call.
 *
 * The C library's tcsetattr() on Linux reads the settings before and after
 * it sets them, to check what the kernel took of the hardware flags; the
 * platform sets back only flags and characters that it read from the
 * terminal itself, so it asks the kernel directly, with the kernel's own
 * record of the settings (<asm/termbits.h>, which no file that includes
 * <termios.h> can include beside it). Elsewhere tcsetattr() does it. */
#include "kernel_settings.h"

#if CON_EXTENSIONS && defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace con {
namespace terminal {

#if CON_EXTENSIONS && defined(__linux__)
bool set_kernel_settings(int fd, const settings_fields &fields) {
    struct termios kernel = {};
    kernel.c_iflag = fields.iflag;
    kernel.c_oflag = fields.oflag;
    kernel.c_cflag = fields.cflag;
    kernel.c_lflag = fields.lflag;
    kernel.c_line = fields.line;
    /* The C library's characters are the kernel's at the same places, and
     * more after them, which the kernel does not keep. */
    for (unsigned i = 0; i < sizeof kernel.c_cc && i < fields.cc_count; ++i)
        kernel.c_cc[i] = fields.cc[i];
    return ioctl(fd, TCSETS, &kernel) == 0;
}
#endif

} // namespace terminal
} // namespace con

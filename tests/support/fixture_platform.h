/* What the fixtures on a console reached through the platform's own calls
 * (Windows's, and the terminal platform's) share. */
#ifndef FIXTURE_PLATFORM_H
#define FIXTURE_PLATFORM_H

#include "console_platform.h"

namespace fixture {

/* The fixture's own handle to the screen buffer, opened once;
 * INVALID_HANDLE_VALUE without a console. */
HANDLE platform_console();

} // namespace fixture

#endif

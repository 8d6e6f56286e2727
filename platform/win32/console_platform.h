/* The console platform on Windows: the system's own console and timing
 * functions, as the MinGW-w64 headers declare them. The host build puts the
 * simulated console's header of the same name in this one's place. */
#ifndef CONSOLE_PLATFORM_H
#define CONSOLE_PLATFORM_H

#include <windows.h>

#endif

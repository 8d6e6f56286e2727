/* The uptime report: how long the machine has been running, on one coloured
 * line of the console. */
#ifndef UPTIME_H
#define UPTIME_H

#include <stddef.h>

#include "console_platform.h" /* LARGE_INTEGER */

/* A counter reading as a double: HighPart signed times 2^32, plus LowPart
 * unsigned. Exact up to 2^53. */
double counter_to_double(LARGE_INTEGER value);

/* Seconds since system start: the performance counter over its frequency, or
 * the millisecond tick count when there is no counter or it cannot be read. */
double uptime_seconds(void);

/* The texts of the first two fields of the line for an uptime of u seconds,
 * written into text (at most size bytes, terminated): the breakdown into
 * days, hours, minutes, seconds and milliseconds, and the uptime in hours.
 * The line is laid out for uptimes from 0 to just under 2^31 seconds; an
 * uptime outside that range is shown as the nearest one inside it. */
void format_breakdown(char *text, size_t size, double u);
void format_hours(char *text, size_t size, double u);

/* Writes the uptime line on the given 1-based row of the screen buffer:
 * the breakdown from column 1 in bright red, the hours from column 30 in cyan,
 * the tick count from column 50 in green and the performance counter from
 * column 60 in grey. The texts go to standard output, back to back with no
 * separator or line end; placement and colour go to the console. */
void show_uptime(int row);

/* The whole program: the line on the row where the cursor stands, then the
 * foreground colour back to 7 with the background kept, whichever field the
 * line ended with. */
void print_uptime(void);

#endif

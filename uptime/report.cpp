#include <stdarg.h>
#include <stdio.h>

#include "console.h"
#include "console_platform.h"
#include "uptime.h"

namespace {

const double seconds_per_day = 86400.0;
const double seconds_per_hour = 3600.0;
const double seconds_per_minute = 60.0;
const double milliseconds_per_second = 1000.0;
const unsigned sixty = 60; /* minutes in an hour, seconds in a minute */
const int hours_per_day = 24;
const double line_limit = 2147483648.0; /* 2^31 s, about 68 years */
/* The largest double below line_limit, whose unit in the last place is
 * 2^-22 there. */
const double below_line_limit = line_limit - 1.0 / 4194304.0;

/* Columns and colours of the four fields. */
const int breakdown_column = 1, breakdown_colour = 12; /* bright red */
const int hours_column = 30, hours_colour = 3;         /* cyan */
const int ticks_column = 50, ticks_colour = 2;         /* green */
const int counter_column = 60, counter_colour = 7;     /* grey */
const int normal_colour = 7;                           /* grey, the console's usual text */

/* Keeps u where every value of the line fits its 32-bit field and no field
 * reaches into the next one's column. NaN counts as 0. */
double in_line_range(double u) {
    if (!(u >= 0.0))
        return 0.0;
    if (u >= line_limit)
        return below_line_limit;
    return u;
}

/* floor() of a value of the line's range, [0, 2^31): its whole part,
 * exactly, with no call into the maths library, which the program then
 * does not load, and in 32 bits, which 32-bit x86 converts without a
 * helper of the compiler's. The value is rounded to a double first: the
 * x87 unit keeps a product or quotient wider, and its whole part can then
 * be one less than the double's. */
int whole(double u) {
    volatile double rounded = u;
    return static_cast<int>(rounded);
}

/* floor(fmod(u * 1000, 1000)), the milliseconds of the double product:
 * the product less 1000 times the whole part of its thousandth, which is
 * exact, and 1000 more where that quotient rounded up to a whole number. */
int milliseconds_of(double u) {
    volatile double product = u * milliseconds_per_second;
    double rest = product - milliseconds_per_second * whole(product / milliseconds_per_second);
    if (rest < 0.0)
        rest += milliseconds_per_second;
    return whole(rest);
}

/* Moves to the field's column of the row, in its colour, and prints it. The
 * text is flushed before the next cursor move: the console places it where
 * the cursor is when it arrives, not where it was when printed. */
void print_field(int row, int column, int colour, const char *text) {
    con_goto(column, row);
    con_set_foreground(colour);
    fputs(text, stdout);
    fflush(stdout);
}

/* Formats into text, size bytes at most and always terminated, with the C
 * library the program runs on. On Windows that is msvcrt, reached through its
 * own _vsnprintf: in C++, MinGW-w64 routes snprintf and printf to a formatter
 * of its own, which rounds exact halves differently and is larger than the
 * whole rest of the program. _vsnprintf does not terminate a text that fills
 * the buffer, so the last byte is set here. */
void format(char *text, size_t size, const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
#ifdef _WIN32
    _vsnprintf(text, size - 1, pattern, arguments);
    text[size - 1] = 0;
#else
    vsnprintf(text, size, pattern, arguments);
#endif
    va_end(arguments);
}

} // namespace

void format_breakdown(char *text, size_t size, double u) {
    u = in_line_range(u);
    /* Every value comes from u itself, nothing carried from one to the next;
     * the milliseconds come from the double product, not an integer count. */
    int days = whole(u / seconds_per_day);
    int total_hours = whole(u / seconds_per_hour);
    unsigned minutes = static_cast<unsigned>(whole(u / seconds_per_minute)) % sixty;
    unsigned seconds = static_cast<unsigned>(whole(u)) % sixty;
    int milliseconds = milliseconds_of(u);
    if (u < seconds_per_day)
        format(text, size, "%d:%02u:%02u.%03d", total_hours, minutes, seconds, milliseconds);
    else
        format(text, size, "%d day%s %02d:%02u:%02u.%03d", days, days == 1 ? "" : "s",
               total_hours % hours_per_day, minutes, seconds, milliseconds);
}

void format_hours(char *text, size_t size, double u) {
    format(text, size, "%.2f hours", in_line_range(u) / seconds_per_hour);
}

void show_uptime(int row) {
    double u = uptime_seconds();
    char text[32]; /* the longest field is 23 characters */

    format_breakdown(text, sizeof text, u);
    print_field(row, breakdown_column, breakdown_colour, text);

    format_hours(text, sizeof text, u);
    print_field(row, hours_column, hours_colour, text);

    format(text, sizeof text, "%08X", static_cast<unsigned>(GetTickCount()));
    print_field(row, ticks_column, ticks_colour, text);

    LARGE_INTEGER counter;
    if (!QueryPerformanceCounter(&counter))
        return;
    format(text, sizeof text, "%08X:%08X", static_cast<unsigned>(counter.HighPart),
           static_cast<unsigned>(counter.LowPart));
    print_field(row, counter_column, counter_colour, text);
}

void print_uptime(void) {
    show_uptime(con_cursor_row());
    con_set_foreground(normal_colour);
}

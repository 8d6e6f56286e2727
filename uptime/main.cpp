/* uptime: prints how long the machine has been running on the console row
 * where the cursor stands. Takes no arguments. */
#include "console.h"
#include "uptime.h"

int main() {
    const int normal_colour = 7; /* grey, the console's usual text */
    show_uptime(con_cursor_row());
    con_set_foreground(normal_colour);
    return 0;
}

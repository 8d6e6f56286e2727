/* A plugin of someone else's program: a shared object that takes the
 * library's archive in, and calls it from its one function. */
#include "console.h"

int plugin_draw(void) {
    con_goto(5, 3);
    con_set_attribute(0x1E);
    con_write_string("plugin");
    return con_cursor_column();
}

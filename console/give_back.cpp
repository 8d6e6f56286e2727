#include "internal.h"

/* Through the platform, which knows what it changed; the mode of a hidden
 * read under way goes with it, for a platform that keeps no record of its
 * own (Windows). Nothing here waits or takes a lock, so a signal handler
 * may call it. */
void con_give_back(void) {
    DWORD found = con_hidden_read.found;
    con_give_back_console(con_hidden_read.held ? &found : nullptr);
}

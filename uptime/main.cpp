/* uptime: prints how long the machine has been running on the console row
 * where the cursor stands. Takes no arguments. */
#include "uptime.h"

int main() {
    print_uptime();
    return 0;
}

/* uptime: prints how long the machine has been running on the console row
 * where the cursor stands. On Windows it takes no arguments; elsewhere, as
 * its users' other commands do, --help and --version, and no others. */
#include "uptime.h"

#ifndef _WIN32
#include <stdio.h>
#include <string.h>

#include "console.h"

namespace {

const char program[] = "console-uptime";

bool named(const char *argument) {
    return strcmp(argument, "--help") == 0 || strcmp(argument, "--version") == 0;
}

/* -1 when the program is to print the line, else the exit status of the
 * arguments that it answered: 0 for --help or --version alone, 2 for any
 * other, which is named on standard error. */
int answered(int argc, char **argv) {
    if (argc < 2)
        return -1;
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: %s [--help | --version]\n"
               "Prints how long the machine has been running on one coloured line, on the\n"
               "terminal row where the cursor stands.\n",
               program);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", program, CON_VERSION_STRING);
        return 0;
    }
    fprintf(stderr, "%s: unknown argument '%s'\nTry '%s --help' for more information.\n",
            program, argc > 2 && named(argv[1]) ? argv[2] : argv[1], program);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int status = answered(argc, argv);
    if (status >= 0)
        return status;
    print_uptime();
    return 0;
}
#else
int main() {
    print_uptime();
    return 0;
}
#endif

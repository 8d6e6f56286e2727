/* Driven by checks.py in tmux, on the terminal platform; reports to the file
 * named by its second argument.
 *
 *   probe hidden REPORT  four narrow hidden reads, typed by the test, each
 *                        result as hexadecimal bytes, one a line; then a
 *                        wide one, its result as hexadecimal 16-bit units
 *   probe stdout REPORT  writes "X" through standard output at column 3 of
 *                        row 2, then reports what a block read of that cell
 *                        gives: the model's cell, which standard output does
 *                        not reach */
#include <stdio.h>
#include <string.h>

#include "console.h"

static void report(FILE *out, const char *text) {
    for (; *text; ++text)
        fprintf(out, "%02X", (unsigned char)*text);
    fprintf(out, "\n");
}

int main(int argc, char **argv) {
    FILE *out;
    if (argc != 3 || (strcmp(argv[1], "hidden") != 0 && strcmp(argv[1], "stdout") != 0))
        return 2;
    out = fopen(argv[2], "w");
    if (out == NULL)
        return 2;
    if (strcmp(argv[1], "hidden") == 0) {
        const char *prompts[] = {"First: ", "Second: ", "Third: ", "Fourth: "};
        int i;
        const WCHAR fifth[] = {'F', 'i', 'f', 't', 'h', ':', ' ', 0};
        const WCHAR *wide;
        for (i = 0; i < 4; ++i)
            report(out, con_read_hidden(prompts[i]));
        for (wide = con_read_hidden_wide(fifth); *wide; ++wide)
            fprintf(out, "%04X", *wide);
        fprintf(out, "\n");
        con_write_string("done");
    } else {
        con_cell cell = {0, 0};
        int read;
        con_goto(3, 2);
        con_set_attribute(0x1E);
        fputs("X", stdout);
        fflush(stdout);
        read = con_read_block(3, 2, 3, 2, &cell);
        fprintf(out, "%d %02X %02X\n", read, cell.character, cell.attribute);
        con_normal_attribute();
        con_goto(1, 4);
        con_write_string("done");
    }
    fclose(out);
    return 0;
}

/* The small calls that scripts/bench-calls measures one by one, each made
 * by this library and by ncurses drawing the same change at once, on an
 * 80 x 25 screen. Every repetition changes the screen: the odd ones undo
 * or vary the even ones. */
#ifndef BENCH_CALLS_H
#define BENCH_CALLS_H

enum { calls_width = 80, calls_height = 25 };

/* One operation of a drawing side: setup puts the screen in the state
 * that repetition i starts from and is neither timed nor counted; change
 * is what is measured. Both draw at once. */
struct calls_op {
    void (*setup)(int i);
    void (*change)(int i);
};

/* The operations, in scripts/bench-calls' order, as each side makes them. */
enum { calls_count = 10 };

/* The cell that the coloured blocks show at (x, y), 0-based, in the
 * variant v (0 or 1): a letter, and colours 1 to 6 on 0 to 7. */
char calls_letter(int x, int y, int v);
int calls_attribute(int x, int y, int v);

/* usage: PROGRAM REPORT COUNT
 *          each operation COUNT times, after a tenth of that unmeasured;
 *          writes a line "NAME NANOSECONDS BYTES" a call to REPORT
 *        PROGRAM --only INDEX COUNT
 *          the operation of that index COUNT times, unmeasured, for a
 *          count of system calls from outside
 *        PROGRAM --setup INDEX COUNT
 *          the same with only its setup */
int calls_run(const struct calls_op *ops, int argc, char **argv);

#endif

/* ncurses set up as the bench programs draw with it: cbreak, no echo, and
 * a colour pair for each console attribute's colours. */
#ifndef BENCH_CURSES_LOOK_H
#define BENCH_CURSES_LOOK_H

/* The wide-character functions of ncursesw. */
#define NCURSES_WIDECHAR 1
#include <curses.h>

/* initscr() and the pairs. */
void bench_curses_start(void);

/* The look of a console attribute (foreground in bits 0 to 3, background
 * in bits 4 to 6) as ncurses draws it. */
chtype bench_look(int attribute);

#endif

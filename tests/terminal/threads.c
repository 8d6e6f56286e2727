/* Threads drawing at once on the terminal platform, for checks.py's
 * threads check, built with ThreadSanitizer.
 *
 * usage: threads REPORT
 *        threads REPORT read
 *
 * Three threads draw for 3 s while the check resizes the terminal: one a
 * status line by blocks, one texts, fills, moves and line shifts in many
 * colours, one reads blocks and the cursor. Once REPORT.still exists the
 * screen is cleared and the same threads draw for 1 s more; then the
 * whole screen as the library holds it goes to REPORT, a row a line, each
 * cell as four hexadecimal digits of its character and two of its
 * attribute, then "end".
 *
 * With "read", the status line is drawn while the main thread reads a
 * narrow hidden line: its bytes go to REPORT as hexadecimal digits on a
 * line, then "end". */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "console.h"

static atomic_int running; /* the threads draw while it is set */

static void pause_ms(long ms) {
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

static void *status_line(void *unused) {
    unsigned n = 0;
    (void)unused;
    while (running) {
        con_cell cells[12];
        char text[13];
        int i;
        snprintf(text, sizeof text, "tick %-7u", n++ % 100000u);
        for (i = 0; i < 12; ++i) {
            cells[i].character = (uint8_t)text[i];
            cells[i].attribute = 0x1E;
        }
        con_write_block(1, 1, 12, 1, cells);
    }
    return NULL;
}

static void *drawing(void *unused) {
    unsigned n = 0;
    (void)unused;
    while (running) {
        con_cell block[6 * 3];
        int i;
        ++n;
        con_set_attribute((uint16_t)(1 + n % 14 + ((n / 14) % 8) * 16));
        con_goto((int)(1 + n % 40), (int)(3 + n % 10));
        con_write_string("text");
        for (i = 0; i < 18; ++i) {
            block[i].character = (uint8_t)('a' + (n + (unsigned)i) % 26);
            block[i].attribute = (uint8_t)(n % 0x80);
        }
        con_write_block((int)(20 + n % 30), (int)(5 + n % 12), (int)(25 + n % 30),
                        (int)(7 + n % 12), block);
        if (n % 5 == 0)
            con_move_block(1, 3, 30, 8, 41, 14);
        if (n % 7 == 0) {
            con_goto(1, (int)(4 + n % 15));
            con_clear_to_line_end();
        }
        if (n % 11 == 0) {
            con_goto(1, 20);
            if (n % 2)
                con_delete_line();
            else
                con_insert_line();
        }
    }
    return NULL;
}

static void *reading(void *unused) {
    static con_cell cells[4000];
    (void)unused;
    while (running) {
        con_text_info info;
        con_get_text_info(&info);
        con_read_block(1, 1, 40, 20, cells);
        (void)con_cursor_row();
        pause_ms(2);
    }
    return NULL;
}

static void draw_for(long ms) {
    pthread_t threads[3];
    void *(*const work[3])(void *) = {status_line, drawing, reading};
    int i;
    running = 1;
    for (i = 0; i < 3; ++i)
        pthread_create(&threads[i], NULL, work[i], NULL);
    pause_ms(ms);
    running = 0;
    for (i = 0; i < 3; ++i)
        pthread_join(threads[i], NULL);
}

int main(int argc, char **argv) {
    static CHAR_INFO cells[300 * 100];
    char still[4096];
    con_text_info info;
    FILE *out;
    int x, y;
    if (argc == 3 && strcmp(argv[2], "read") == 0) {
        pthread_t status;
        const char *line;
        running = 1;
        pthread_create(&status, NULL, status_line, NULL);
        line = con_read_hidden("PIN: ");
        running = 0;
        pthread_join(status, NULL);
        out = fopen(argv[1], "w");
        if (out == NULL)
            return 2;
        for (; *line; ++line)
            fprintf(out, "%02X", (unsigned char)*line);
        fprintf(out, "\nend\n");
        fclose(out);
        return 0;
    }
    if (argc != 2 || snprintf(still, sizeof still, "%s.still", argv[1]) >= (int)sizeof still)
        return 2;
    draw_for(3000);
    while (access(still, F_OK) != 0)
        pause_ms(50);
    con_normal_attribute();
    con_clear_screen();
    draw_for(1000);
    con_get_text_info(&info);
    if (info.screen_width * info.screen_height > 300 * 100 ||
        !con_read_block_wide(1, 1, info.screen_width, info.screen_height, cells))
        return 1;
    out = fopen(argv[1], "w");
    if (out == NULL)
        return 2;
    for (y = 0; y < info.screen_height; ++y) {
        for (x = 0; x < info.screen_width; ++x) {
            const CHAR_INFO *cell = &cells[y * info.screen_width + x];
            fprintf(out, "%04X%02X", cell->Char.UnicodeChar, cell->Attributes & 0xFF);
        }
        fprintf(out, "\n");
    }
    fprintf(out, "end\n");
    fclose(out);
    return 0;
}

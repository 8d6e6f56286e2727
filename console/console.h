/* A text-mode console library for the Windows console and, on other hosts,
 * the process's controlling terminal.
 *
 * Positions are 1-based columns and rows of the whole console screen buffer,
 * not of the visible window. Colours are text attributes: bits 0 to 3 the
 * foreground (1 blue, 2 green, 4 red, 8 intensity), bits 4 to 7 the background
 * in the same order, bits 8 to 15 platform display flags.
 *
 * Every operation opens a handle to the console device for the length of the
 * call and closes it before returning, and standard input and output are
 * never used, so the console is reached even when they are redirected. On
 * Windows no handle or setting survives between calls; on a terminal the
 * platform keeps the terminal itself open behind those handles, from the
 * first call on, and gives back at the process's end what it changed of the
 * terminal. Failures are silent: without a console an
 * operation does nothing and returns its neutral value. Positions, blocks and
 * arrays are not range-checked beyond what each operation states; the platform
 * refuses what lies outside the buffer. A null pointer is taken where an
 * operation says so, and nowhere else.
 *
 * On Windows the header includes no system header but <stdint.h>. After
 * <windows.h> it takes that SDK's CHAR_INFO for the console's cell; before
 * it, it names the cell by the tag struct _CHAR_INFO, which the SDKs of
 * MinGW-w64 and Microsoft complete as CHAR_INFO (Wine's SDK headers name
 * theirs tagCHAR_INFO, so there the header must come after <windows.h>).
 * Its 16-bit characters are con_wchar, which is wchar_t, the type of WCHAR
 * there. Every function is __cdecl, whatever the program's own default
 * (-mrtd, /Gz).
 * A program that links console.dll may define CON_DLL before including the
 * header, so that the functions are declared __declspec(dllimport); it
 * links without that too, through the import library.
 *
 * On a terminal the screen is both the buffer and the window, and the
 * library keeps a model of it: block reads and moves answer from that model,
 * so a cell that another writer (standard output, another program) put on
 * the terminal reads as what the model holds there, not as what the
 * terminal shows, and a cell that the program never set reads as a space in
 * attribute 7. Narrow cells and keys there are Latin-1, and narrow text is
 * Latin-1 too, or UTF-8 under a UTF-8 locale. */
#ifndef CON_CONSOLE_H
#define CON_CONSOLE_H

#include <stdint.h>

/* The library's version. */
#define CON_VERSION_MAJOR 1
#define CON_VERSION_MINOR 1
#define CON_VERSION_STRING "1.1"

#ifdef _WIN32
#define CON_CALL __cdecl
#ifdef CON_DLL
#define CON_API __declspec(dllimport)
#else
#define CON_API
#endif
#ifdef __cplusplus
typedef wchar_t con_wchar;
#elif defined(__WCHAR_TYPE__)
typedef __WCHAR_TYPE__ con_wchar;
#else
typedef unsigned short con_wchar; /* wchar_t in C on Windows */
#endif
#if defined(_WINCON_) || defined(_WINCONTYPES_)
/* <windows.h> came first: its own cell, whatever its SDK names the tag. */
#define CON_WIDE_CELL CHAR_INFO
#else
/* Complete in <windows.h>, where it is CHAR_INFO, in the SDKs whose tag is
 * _CHAR_INFO (MinGW-w64's, Microsoft's). */
struct _CHAR_INFO;
#define CON_WIDE_CELL struct _CHAR_INFO
#endif
#else
#define CON_CALL
#if defined(__GNUC__)
/* The library's own functions are hidden, so that a shared object that
 * takes in its archive exports the interface alone. */
#define CON_API __attribute__((visibility("default")))
#else
#define CON_API
#endif
/* One character cell, as on Windows: a 16-bit character field, whose first
 * byte the narrow calls use as the 8-bit character, then the whole 16-bit
 * attribute. The character is a 16-bit unit whatever the host's wchar_t is.
 * CHAR_INFO is the one name outside con_ that the header takes, for code
 * that comes from Windows; a program with a CHAR_INFO of its own defines
 * CON_NO_WINDOWS_NAMES and names the cell struct con_char_info. */
struct con_char_info {
    union {
        uint16_t UnicodeChar;
        char AsciiChar;
    } Char;
    uint16_t Attributes;
};
#ifndef CON_NO_WINDOWS_NAMES
typedef struct con_char_info CHAR_INFO;
#endif
#define CON_WIDE_CELL struct con_char_info
typedef uint16_t con_wchar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Cursor position ------------------------------------------------------ */

/* The cursor's column (row) in the screen buffer; 1 when the console cannot be
 * queried, which is also the answer for the top-left cell. */
CON_API int CON_CALL con_cursor_column(void);
CON_API int CON_CALL con_cursor_row(void);

/* Places the cursor. A position outside the buffer is refused by the console
 * and the cursor stays where it was. */
CON_API void CON_CALL con_goto(int column, int row);

/* ---- Colours -------------------------------------------------------------- */

/* Sets the whole 16-bit text attribute for text written from now on. */
CON_API void CON_CALL con_set_attribute(uint16_t attribute);

/* Sets attribute 7: grey on black, no display flags. */
CON_API void CON_CALL con_normal_attribute(void);

/* Set or clear the foreground intensity bit (8); every other bit stays. */
CON_API void CON_CALL con_high_intensity(void);
CON_API void CON_CALL con_low_intensity(void);

/* Replace the foreground (background) colour and keep the other one. Bits 8 to
 * 15 of the attribute are dropped. The colour is not reduced to 0..15: its
 * higher bits spill into the neighbouring fields of the attribute. */
CON_API void CON_CALL con_set_foreground(int colour);
CON_API void CON_CALL con_set_background(int colour);

/* ---- Console state and cursor shape --------------------------------------- */

/* A snapshot of the console taken by one query. Positions are 1-based; the
 * sizes are counts. Each field holds the low 8 bits of its value, so a buffer
 * of 300 rows reads as 44 and bits 8 to 15 of the attribute are not kept. */
typedef struct con_text_info {
    uint8_t win_left;         /* the visible window's left column */
    uint8_t win_top;          /* the window's top row */
    uint8_t win_right;        /* the window's right column, inclusive */
    uint8_t win_bottom;       /* the window's bottom row, inclusive */
    uint8_t attribute;        /* the current text attribute, bits 0 to 7 */
    uint8_t normal_attribute; /* always 7, what con_normal_attribute sets */
    uint8_t mode;             /* always 3 */
    uint8_t screen_height;    /* the buffer's height in rows */
    uint8_t screen_width;     /* the buffer's width in columns */
    uint8_t cursor_x;         /* the cursor's column */
    uint8_t cursor_y;         /* the cursor's row */
} con_text_info;

/* Fills *record from one query of the console. Without a console the record
 * is left exactly as it was; a null record makes no query at all. */
CON_API void CON_CALL con_get_text_info(con_text_info *record);

#define CON_CURSOR_HIDDEN 0 /* invisible */
#define CON_CURSOR_SOLID 1  /* a block filling 99% of the cell */
#define CON_CURSOR_NORMAL 2 /* the usual underline, 10% of the cell; a terminal's own */

/* Gives the cursor one of the three shapes above. Any other value changes
 * nothing and makes no console call. */
CON_API void CON_CALL con_set_cursor_shape(int shape);

/* ---- Clearing and line scrolling ------------------------------------------ */
/* A blank is a space in the current attribute, all 16 bits of it. */

/* Blanks the cursor's row from the cursor to the buffer's last column, beyond
 * the window's right edge if the buffer is wider. The cursor stays. */
CON_API void CON_CALL con_clear_to_line_end(void);

/* Blanks every cell of the buffer and moves the cursor to column 1, row 1. */
CON_API void CON_CALL con_clear_screen(void);

/* Attribute 7, a cleared screen and the normal cursor, each step on its own:
 * one that fails does not stop the others. */
CON_API void CON_CALL con_reset(void);

/* Across the window's columns: the rows below the cursor's row, down to the
 * window's bottom row, move up one; the bottom row becomes blank. On the
 * bottom row itself, that row is blanked. Cells outside the window's columns
 * and the cursor stay. */
CON_API void CON_CALL con_delete_line(void);

/* Across the window's columns: the rows from the cursor's row to the window's
 * bottom row move down one and the cursor's row becomes blank. The old bottom
 * row lands on the buffer row below the window, or is lost on the buffer's
 * last row. The cursor stays. */
CON_API void CON_CALL con_insert_line(void);

/* ---- Rectangular blocks --------------------------------------------------- */
/* A block is given by its left, top, right and bottom edges, all inside it.
 * Its cells are laid out row by row from the top-left cell:
 * cell (c, r) is element (r - top) * (right - left + 1) + (c - left).
 * Each transfer returns 1 on success and 0 on failure. A block with no cells
 * (right < left or bottom < top), one with a side of more than 32767 cells,
 * or a null array gives 0 and changes nothing. Cells outside the buffer are not transferred:
 * they keep their content in the caller's array, and nothing is written there
 * on the screen. */

/* A narrow cell: an 8-bit character of the console's code page, then bits 0
 * to 7 of its attribute. */
typedef struct con_cell {
    uint8_t character;
    uint8_t attribute;
} con_cell;

/* Copy a block between the screen and narrow cells. Reading drops attribute
 * bits 8 to 15, writing leaves them clear. On failure the caller's array (the
 * screen) is unchanged. */
CON_API int CON_CALL con_read_block(int left, int top, int right, int bottom, con_cell *cells);
CON_API int CON_CALL con_write_block(int left, int top, int right, int bottom,
                                     const con_cell *cells);

/* The same with the platform's own cells: 16-bit characters and whole
 * attributes, so a block read and written back is restored in full. */
CON_API int CON_CALL con_read_block_wide(int left, int top, int right, int bottom,
                                         CON_WIDE_CELL *cells);
CON_API int CON_CALL con_write_block_wide(int left, int top, int right, int bottom,
                                          const CON_WIDE_CELL *cells);

/* Copies a block so that its top-left cell lands on (dest_left, dest_top). The
 * whole source is read before anything is written, so the blocks may overlap.
 * Every cell keeps its whole character and attribute. Only the part of
 * the source inside the buffer moves (none of it gives 0); destination cells
 * whose source lies outside it, or that fall outside the buffer, keep their
 * content. */
CON_API int CON_CALL con_move_block(int left, int top, int right, int bottom, int dest_left,
                                    int dest_top);

/* ---- Strings and hidden input --------------------------------------------- */

/* Write a zero-terminated string at the cursor in the current attribute,
 * straight to the console. No line end is added; a null text writes nothing.
 * Carriage return, line feed (to the next row's start) and backspace move
 * the cursor, and the text wraps at the buffer's right edge; every other
 * character, control characters too, is stored in a cell as it is. */
CON_API void CON_CALL con_write_string(const char *text);
CON_API void CON_CALL con_write_string_wide(const con_wchar *text);

/* Write the prompt, then read up to 8 keys without echo or line editing:
 * Enter ends the input early and is not part of it; Backspace and Ctrl+C
 * arrive as the characters 8 and 3. Keys typed before the prompt are
 * discarded. A line end is written after the input, and the console's input
 * mode is restored. A null prompt writes none.
 *
 * The result is a static buffer of the library: each call of the same
 * operation overwrites it, and the other width has its own. It holds the
 * empty string when there is no console. These operations are not safe for
 * simultaneous callers. */
CON_API const char *CON_CALL con_read_hidden(const char *prompt);
CON_API const con_wchar *CON_CALL con_read_hidden_wide(const con_wchar *prompt);

/* ---- Giving the console back --------------------------------------------- */

/* Gives back now what the library changed of the console, each part as it
 * was just before the change: on a terminal its settings (echo, line input,
 * the keys that signal), the rendition, the cursor's visibility and shape;
 * on Windows the input mode that a hidden read under way had set. The
 * library does this by itself when the process ends by exit() or by a
 * signal that it handles; a program whose runtime ends it without exit()
 * (Go on every path, os._exit(), a Rust panic under panic=abort) calls this
 * before the end. It may be called more than once, from any thread and from
 * a signal handler, and does nothing in a process that changed nothing. A
 * later call of the library takes the console again: its drawing sets the
 * look once more. A hidden read under way reads on under what was given
 * back, so that the keys typed then may show, until its next key, when it
 * sets its own mode again; on Windows it reads on to its end in the mode
 * given back. */
CON_API void CON_CALL con_give_back(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L && !defined(_WIN32)
/* C++ here: u"..." text, whose char16_t is a type of its own in C++ with
 * the size, signedness and alignment of con_wchar (uint16_t), goes to the
 * wide string calls as it is; the hidden read of a char16_t prompt gives
 * its input as char16_t. These are templates for char16_t alone, so that a
 * call with a null pointer, 0 or con_wchar text still takes the function
 * itself. On Windows con_wchar is wchar_t, and L"..." text goes as it is. */
extern "C++" {
template <class Unit> struct con_char16_text {};
template <> struct con_char16_text<char16_t> {
    typedef void no_result;
    typedef const char16_t *text;
};
template <class Unit>
inline typename con_char16_text<Unit>::no_result con_write_string_wide(const Unit *text) {
    con_write_string_wide(reinterpret_cast<const con_wchar *>(text));
}
template <class Unit>
inline typename con_char16_text<Unit>::text con_read_hidden_wide(const Unit *prompt) {
    return reinterpret_cast<const char16_t *>(
        con_read_hidden_wide(reinterpret_cast<const con_wchar *>(prompt)));
}
}
#endif

#endif

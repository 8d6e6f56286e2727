/* The library's heap, for the temporary cells of block transfers. Kept in a
 * file of its own so that a test program can put its own pair of these two
 * functions in their place at link time. */
#include <stdlib.h>

#include "internal.h"

void *con_allocate(size_t bytes) { return malloc(bytes); }
void con_release(void *memory) { free(memory); }

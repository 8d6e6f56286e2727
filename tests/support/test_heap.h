/* The library's heap in the test programs: malloc and free, counted, with a
 * switch that makes allocation fail. */
#ifndef TEST_HEAP_H
#define TEST_HEAP_H

#include <stddef.h>

namespace test_heap {

void reset();       /* counts to zero, allocation allowed */
void refuse(bool on = true); /* every later allocation fails, or none */
int allocations();  /* successful allocations since reset */
int outstanding();  /* allocations not yet released */
size_t last_size(); /* bytes asked for by the last allocation */

} // namespace test_heap

#endif

/* Stands in for the library's own heap functions: the linker takes these in
 * place of the library's, which live in a file of their own for this. */
#include <stdlib.h>

#include "internal.h"
#include "test_heap.h"

namespace {
bool refusing = false;
int taken = 0, given_back = 0;
size_t asked = 0;
} // namespace

namespace test_heap {
void reset() { refusing = false, taken = given_back = 0, asked = 0; }
void refuse(bool on) { refusing = on; }
int allocations() { return taken; }
int outstanding() { return taken - given_back; }
size_t last_size() { return asked; }
} // namespace test_heap

void *con_allocate(size_t bytes) {
    asked = bytes;
    if (refusing)
        return nullptr;
    void *memory = malloc(bytes);
    if (memory)
        ++taken;
    return memory;
}

void con_release(void *memory) {
    if (memory)
        ++given_back;
    free(memory);
}

/* The libFuzzer entry: every input is one sequence. */
#include "sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run_sequence(data, size);
    return 0;
}

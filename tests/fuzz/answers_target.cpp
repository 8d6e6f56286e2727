/* The libFuzzer entry for the terminal platform's byte-level pieces: every
 * input is bytes from a terminal, given to the answer scanner and to the key
 * decoder. A 0xFF byte stands for a wait that ended with nothing. Beyond the
 * sanitizers' checks, neither may make bytes or characters out of nothing. */
#include <stdio.h>
#include <stdlib.h>

#include "bytes.h"

using namespace con::terminal;

namespace {

const uint8_t wait_ended = 0xFF;

void fail(const char *what) {
    fprintf(stderr, "answers: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    answer_scanner scanner;
    size_t typed = 0, escapes = 0, answers = 0;
    bool escape_free = true;
    for (size_t i = 0; i < size; ++i) {
        scanned got = scan_answer(scanner, data[i]);
        if (got.typed_count < 0 || got.typed_count > answer_hold + 1)
            fail("a count of typed bytes out of range");
        if (escape_free && data[i] != 0x1B && (got.typed_count != 1 || got.typed[0] != data[i]))
            fail("a byte with no escape before it was not given back as it came");
        escape_free = escape_free && data[i] != 0x1B;
        typed += size_t(got.typed_count);
        escapes += data[i] == 0x1B;
        answers += got.kind != answer::none;
        /* Numbers saturate; a 0 is left for the platform to refuse. */
        const long largest = 1000000;
        if (got.kind == answer::cursor &&
            (got.row < 0 || got.column < 0 || got.row > largest || got.column > largest))
            fail("a cursor report beyond the numbers that saturate");
    }
    typed += size_t(scan_end(scanner).typed_count);
    if (typed > size || answers > escapes)
        fail("more out than came in");

    key_decoder decoder;
    size_t characters = 0;
    for (size_t i = 0; i < size; ++i) {
        decoded got =
            data[i] == wait_ended ? key_wait_ended(decoder) : decode_key(decoder, data[i]);
        for (int k = 0; k < got.count; ++k)
            if (got.codes[k] > 0x10FFFF || (got.codes[k] >= 0xD800 && got.codes[k] <= 0xDFFF))
                fail("a character that is no code point");
        characters += size_t(got.count);
    }
    if (characters > size)
        fail("more characters than bytes");
    return 0;
}

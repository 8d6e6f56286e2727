/* A sequence of library operations on the simulated console, decoded from
 * bytes; see sequence.cpp. */
#ifndef SEQUENCE_H
#define SEQUENCE_H

#include <stddef.h>
#include <stdint.h>

/* Runs the sequence; aborts, with the reason on standard error, when an
 * operation breaks what must always hold. */
void run_sequence(const uint8_t *data, size_t size);

#endif

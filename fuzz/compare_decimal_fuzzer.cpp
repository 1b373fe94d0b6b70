// SPDX-License-Identifier: MIT
// Fuzzes compare_decimal_strings against a plain reference of its own.  The
// input is two fields split at the first ','; each becomes an integer text
// as the validation leaves it: an optional '-', at least one digit, then the
// field's other bytes (a number ends at its first byte that is not a digit).
// Every text sits in a block of its exact size, so a read past its end is
// caught.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "evaluator/evaluator.h"

namespace {

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

char* integer_text(const uint8_t* field, size_t n) {
    char* built = static_cast<char*>(malloc(n + 2));
    size_t k = 0, i = 0;
    if (n > 0 && field[0] == '-') {
        built[k++] = '-';
        i = 1;
    }
    size_t digits = k;
    for (size_t j = i; j < n; j++)
        if (is_digit(field[j]))
            built[k++] = static_cast<char>(field[j]);
    if (k == digits)
        built[k++] = '0';
    for (size_t j = i; j < n; j++)
        if (!is_digit(field[j]) && field[j] != '\0')
            built[k++] = static_cast<char>(field[j]);
    char* text = static_cast<char*>(malloc(k + 1));
    memcpy(text, built, k);
    text[k] = '\0';
    free(built);
    return text;
}

int sign_of(long v) {
    return (v > 0) - (v < 0);
}

// The value's sign, and its significant digits in P and N.
int split(const char* text, const char** p, size_t* n) {
    bool negative = *text == '-';
    if (negative)
        text++;
    while (*text == '0')
        text++;
    *p = text;
    *n = 0;
    while (is_digit(static_cast<uint8_t>(text[*n])))
        ++*n;
    return *n == 0 ? 0 : negative ? -1 : 1;
}

// Sign first, then the count of significant digits, then the digits.
int reference_compare(const char* a, const char* b) {
    const char *da, *db;
    size_t la, lb;
    int sa = split(a, &da, &la);
    int sb = split(b, &db, &lb);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    int magnitude = la != lb ? (la < lb ? -1 : 1) : sign_of(memcmp(da, db, la));
    return sa < 0 ? -magnitude : magnitude;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* comma = static_cast<const uint8_t*>(memchr(data, ',', size));
    size_t first = comma ? static_cast<size_t>(comma - data) : size;
    char* a = integer_text(data, first);
    char* b = comma ? integer_text(comma + 1, size - first - 1) : integer_text(data, 0);

    int expected = reference_compare(a, b);
    int forward = sign_of(compare_decimal_strings(a, b));
    int backward = sign_of(compare_decimal_strings(b, a));
    if (forward != expected || backward != -expected) {
        fprintf(stderr, "a=\"%s\" b=\"%s\": expected %d, got %d and reversed %d\n", a, b,
                expected, forward, backward);
        abort();
    }
    free(a);
    free(b);
    return 0;
}

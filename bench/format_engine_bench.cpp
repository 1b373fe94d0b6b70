// SPDX-License-Identifier: MIT
// format_alloc_va against the C library's vasprintf, side by side, on the
// utility's own message formats (quoted operands as arguments) and on a
// ten-directive format.  The ratio of each pair is the figure to read.
//   bench/format_engine_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "support/format_engine.h"

namespace {

int with_engine(char** out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_alloc_va(out, format, args);
    va_end(args);
    return n;
}

int with_libc(char** out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vasprintf(out, format, args);
    va_end(args);
    return n;
}

using formatter = int (*)(char**, const char*, ...);

// Runs one message through FORMAT_WITH; the arguments are fixed per case.
template <typename... A>
void run(benchmark::State& state, formatter format_with, const char* format, A... a) {
    for (auto _ : state) {
        char* out = nullptr;
        int n = format_with(&out, format, a...);
        benchmark::DoNotOptimize(out);
        if (n < 0) {
            state.SkipWithError("formatting failed");
            return;
        }
        free(out);
    }
}

const char* const OPERAND = "\xE2\x80\x98-frobnicate\xE2\x80\x99";
const char* const OTHER = "\xE2\x80\x98)\xE2\x80\x99";

#define MESSAGE_PAIR(name, ...)                                                             \
    void BM_engine_##name(benchmark::State& state) { run(state, with_engine, __VA_ARGS__); } \
    void BM_vasprintf_##name(benchmark::State& state) { run(state, with_libc, __VA_ARGS__); } \
    BENCHMARK(BM_engine_##name);                                                            \
    BENCHMARK(BM_vasprintf_##name)

MESSAGE_PAIR(extra_argument, "extra argument %s", OPERAND);
MESSAGE_PAIR(expected_found, "%s expected, found %s", OTHER, OPERAND);
MESSAGE_PAIR(missing_argument, "missing argument after %s", OPERAND);
MESSAGE_PAIR(invalid_integer, "invalid integer %s", OPERAND);
MESSAGE_PAIR(unary_expected, "%s: unary operator expected", OPERAND);
MESSAGE_PAIR(binary_expected, "%s: binary operator expected", OPERAND);
MESSAGE_PAIR(name_and_message, "%s: %s", "test", "extra argument x");
MESSAGE_PAIR(ten_directives, "%d %s %c %x %5.2f %ld %lu %-8s %g %%", -17, "word", 'c', 0xbeefu,
             3.14159, 1234567890L, 42ul, "left", 6.02e23);

}  // namespace

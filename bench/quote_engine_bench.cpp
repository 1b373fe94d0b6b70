// SPDX-License-Identifier: MIT
// render_quoted over large texts of four kinds, in a single-byte and a
// multibyte locale.  Each kind runs at several lengths: the bytes per second
// stay flat when the cost grows linearly with the text.
//   bench/quote_engine_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <locale.h>

#include <string>
#include <vector>

#include "support/quote_engine.h"

namespace {

enum text_kind { PLAIN, ESCAPES, MULTIBYTE, INVALID };

// LENGTH bytes of the kind, cut only at a whole repetition of the pattern.
std::string make_text(text_kind kind, size_t length) {
    static const char* const patterns[] = {
        "The quick brown fox jumps over the lazy dog 0123456789. ",
        "tab\there\\back'quote\nnew\x01\x1f\x7f@",
        "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xE2\x80\x99",
        "\xFF\xC3(\x80\xE2\x80\xFE\xC0\xAF",
    };
    std::string pattern = patterns[kind];
    std::string text;
    while (text.size() + pattern.size() <= length)
        text += pattern;
    return text;
}

void render(benchmark::State& state, const char* locale, text_kind kind) {
    if (setlocale(LC_ALL, locale) == nullptr) {
        state.SkipWithError("locale unavailable");
        return;
    }
    std::string text = make_text(kind, (size_t)state.range(0));
    // An octal escape is the widest rendering of a byte: four bytes.
    std::vector<char> buffer(text.size() * 4 + 64);
    size_t n = 0;
    for (auto _ : state) {
        n = render_quoted(buffer.data(), buffer.size(), text.c_str());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["out/in"] = (double)n / (double)text.size();
}

void args(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(4)->Range(8 << 10, 128 << 10);
}

}  // namespace

BENCHMARK_CAPTURE(render, c_plain, "C", PLAIN)->Apply(args);
BENCHMARK_CAPTURE(render, c_escapes, "C", ESCAPES)->Apply(args);
BENCHMARK_CAPTURE(render, c_multibyte, "C", MULTIBYTE)->Apply(args);
BENCHMARK_CAPTURE(render, c_invalid, "C", INVALID)->Apply(args);
BENCHMARK_CAPTURE(render, utf8_plain, "C.UTF-8", PLAIN)->Apply(args);
BENCHMARK_CAPTURE(render, utf8_escapes, "C.UTF-8", ESCAPES)->Apply(args);
BENCHMARK_CAPTURE(render, utf8_multibyte, "C.UTF-8", MULTIBYTE)->Apply(args);
BENCHMARK_CAPTURE(render, utf8_invalid, "C.UTF-8", INVALID)->Apply(args);

// SPDX-License-Identifier: MIT
// Fuzzer for format_alloc_va against the C library's vasprintf.  The input
// builds a format of up to twelve directives (flags, literal or "*" widths
// and precisions, every size modifier and conversion, sequential or
// positional numbering with arguments reused) and the arguments that match
// it.  vasprintf gets the same format, or for a positional one its
// sequential equivalent (each directive's arguments in the order of use):
// the engine resolves numbers itself, and the C library's own positional
// path pads a float with zeros on the right when a negative "*N$" width
// meets the "0" flag.  Both must agree byte for byte, in their "n" stores,
// and in failure and errno.  The first byte picks the locale: C, C.UTF-8, a
// Latin-1 locale with digit grouping, or a Persian one with digits of its
// own (the last two when LOCPATH provides them); its top bit instead picks
// raw formats, any bytes at all, checked against the engine's own parser.
//
// The argument list is laid out by hand in the x86-64 System V form: with
// the register save area marked as used up, va_arg takes every argument from
// one array, 8-byte slots for integers, pointers and doubles, 16-byte aligned
// slots for long doubles.  The engine's list holds the arguments in number
// order, vasprintf's in the order of use, with the same types and values.
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <numeric>
#include <string>
#include <vector>

#include "support/format_engine.h"
#include "support/format_engine_internals.h"
#include "fuzz/fuzz_check.h"

#if !defined(__x86_64__) || !defined(__linux__)
#error "the argument lists are built in the x86-64 System V layout"
#endif

namespace {

// The last two come from LOCPATH (the support tests' locales): digit
// grouping, and digits of the locale's own for the "I" flag.
const char* const LOCALES[] = {"C", "C.UTF-8", "quote_latin1", "fa_IR.UTF-8"};
constexpr unsigned LOCALE_COUNT = sizeof LOCALES / sizeof LOCALES[0];

void select_locale(unsigned which) {
    static int current = -1;
    if (static_cast<int>(which) == current)
        return;
    if (setlocale(LC_ALL, LOCALES[which]) == nullptr)
        CHECK(setlocale(LC_ALL, "C") != nullptr);
    current = static_cast<int>(which);
}

// How an argument travels in the list.
enum arg_class { ARG_GP, ARG_DOUBLE, ARG_LONG_DOUBLE, ARG_STRING, ARG_WIDE_STRING, ARG_STORE };

struct conversion {
    const char* size;   // size modifier as written
    char conversion_char;
    arg_class cls;
};

const conversion CONVERSIONS[] = {
    {"", 'd', ARG_GP}, {"hh", 'd', ARG_GP}, {"h", 'i', ARG_GP}, {"l", 'd', ARG_GP},
    {"ll", 'i', ARG_GP}, {"j", 'd', ARG_GP}, {"z", 'd', ARG_GP}, {"Z", 'i', ARG_GP},
    {"t", 'd', ARG_GP}, {"L", 'd', ARG_GP},
    {"", 'u', ARG_GP}, {"hh", 'o', ARG_GP}, {"h", 'x', ARG_GP}, {"l", 'X', ARG_GP},
    {"ll", 'u', ARG_GP}, {"j", 'x', ARG_GP}, {"z", 'u', ARG_GP}, {"t", 'o', ARG_GP},
    {"", 'f', ARG_DOUBLE}, {"", 'e', ARG_DOUBLE}, {"l", 'g', ARG_DOUBLE}, {"", 'G', ARG_DOUBLE},
    {"", 'a', ARG_DOUBLE}, {"", 'E', ARG_DOUBLE}, {"", 'F', ARG_DOUBLE}, {"", 'A', ARG_DOUBLE},
    {"L", 'f', ARG_LONG_DOUBLE}, {"L", 'e', ARG_LONG_DOUBLE}, {"L", 'g', ARG_LONG_DOUBLE},
    {"L", 'a', ARG_LONG_DOUBLE},
    {"", 'c', ARG_GP}, {"l", 'c', ARG_GP}, {"", 'C', ARG_GP},
    {"", 's', ARG_STRING}, {"l", 's', ARG_WIDE_STRING}, {"", 'S', ARG_WIDE_STRING},
    {"", 'p', ARG_GP},
    {"", 'n', ARG_STORE}, {"hh", 'n', ARG_STORE}, {"h", 'n', ARG_STORE}, {"l", 'n', ARG_STORE},
    {"ll", 'n', ARG_STORE}, {"z", 'n', ARG_STORE},
    {"", '%', ARG_GP},
};
constexpr size_t CONVERSION_COUNT = sizeof CONVERSIONS / sizeof CONVERSIONS[0];

// One argument: the identity that decides its type, and its value.
struct argument {
    size_t type;  // index into CONVERSIONS, or STAR_TYPE
    uint64_t bits;
    double d;
    long double ld;
    size_t pool;  // which string, or which store
};
constexpr size_t STAR_TYPE = SIZE_MAX;
constexpr size_t MAX_ARGUMENTS = 24;
constexpr size_t MAX_STORES = 12;

// The argument list as the callee's va_list sees it.
struct raw_va_list {
    unsigned gp_offset;
    unsigned fp_offset;
    void* overflow_arg_area;
    void* reg_save_area;
};
static_assert(sizeof(va_list) == sizeof(raw_va_list), "x86-64 System V va_list");

struct arg_area {
    alignas(16) unsigned char bytes[4096];
    size_t used = 0;
    void push(const void* value, size_t size, size_t align) {
        used = (used + align - 1) / align * align;
        memcpy(bytes + used, value, size);
        used += size < 8 ? 8 : size;
    }
    // Points OUT at the arguments pushed so far, the registers all used up.
    void start_list(va_list out) {
        raw_va_list raw = {48, 176, bytes, nullptr};
        memcpy(out, &raw, sizeof raw);
    }
};

class format_builder {
public:
    explicit format_builder(FuzzedDataProvider& in) : in_(in) {}

    void build() {
        positional_ = in_.ConsumeBool();
        size_t directives = in_.ConsumeIntegralInRange<size_t>(0, 12);
        for (size_t i = 0; i < directives && in_.remaining_bytes() > 0; i++) {
            literal();
            directive();
        }
        literal();
        // Arguments are numbered in order of first use; a positional format
        // shows them under a permutation, so the numbers come in any order.
        if (positional_) {
            std::vector<size_t> order(arguments_.size());
            for (size_t i = 0; i < order.size(); i++)
                order[i] = i;
            for (size_t i = order.size(); i > 1; i--)
                std::swap(order[i - 1], order[in_.ConsumeIntegralInRange<size_t>(0, i - 1)]);
            std::vector<argument> shuffled(arguments_.size());
            for (size_t i = 0; i < order.size(); i++)
                shuffled[order[i]] = arguments_[i];
            for (const piece& p : pieces_)
                format_ += p.index == SIZE_MAX ? p.text : std::to_string(order[p.index] + 1) + "$";
            for (const piece& p : pieces_)
                sequential_format_ += p.text;
            arguments_ = shuffled;
            for (size_t& use : uses_)
                use = order[use];
        } else {
            for (const piece& p : pieces_)
                format_ += p.text;
            sequential_format_ = format_;
        }
    }

    const std::string& format() const { return format_; }
    const std::string& sequential_format() const { return sequential_format_; }
    const std::vector<argument>& arguments() const { return arguments_; }
    // Indexes into arguments() in order of use; arguments() itself is in
    // number order.
    const std::vector<size_t>& uses() const { return uses_; }
    const std::vector<std::string>& strings() const { return strings_; }
    const std::vector<std::wstring>& wide_strings() const { return wide_strings_; }

private:
    struct piece {
        std::string text;
        size_t index;  // argument whose number goes here, or SIZE_MAX
    };

    void text(const std::string& t) { pieces_.push_back({t, SIZE_MAX}); }

    void literal() {
        size_t n = in_.ConsumeIntegralInRange<size_t>(0, 6);
        std::string t;
        for (size_t i = 0; i < n && in_.remaining_bytes() > 0; i++) {
            char c = in_.ConsumeIntegral<char>();
            if (c != '%' && c != '\0')
                t += c;
        }
        text(t);
    }

    // An argument of TYPE: in positional formats possibly one already used
    // with the same type.  Returns its index.
    size_t take_argument(size_t type) {
        if (positional_ && in_.ConsumeBool()) {
            std::vector<size_t> same;
            for (size_t i = 0; i < arguments_.size(); i++)
                if (arguments_[i].type == type)
                    same.push_back(i);
            if (!same.empty())
                return same[in_.ConsumeIntegralInRange<size_t>(0, same.size() - 1)];
        }
        argument a = {};
        a.type = type;
        a.bits = in_.ConsumeIntegral<uint64_t>();
        if (type == STAR_TYPE) {
            // Bounded, so that outputs stay small.
            a.bits = static_cast<uint64_t>(in_.ConsumeIntegralInRange<int>(-300, 300));
        } else {
            const conversion& c = CONVERSIONS[type];
            if (c.cls == ARG_DOUBLE) {
                a.d = in_.ConsumeBool() ? in_.ConsumeFloatingPoint<double>() : static_cast<double>(static_cast<int64_t>(a.bits)) / 1000;
            } else if (c.cls == ARG_LONG_DOUBLE) {
                a.ld = in_.ConsumeBool() ? in_.ConsumeFloatingPoint<long double>() : static_cast<long double>(static_cast<int64_t>(a.bits)) / 7;
            } else if (c.cls == ARG_STRING) {
                a.pool = strings_.size();
                strings_.push_back(in_.ConsumeRandomLengthString(24));
                strings_.back().resize(strlen(strings_.back().c_str()));
            } else if (c.cls == ARG_WIDE_STRING) {
                a.pool = wide_strings_.size();
                std::wstring w;
                size_t n = in_.ConsumeIntegralInRange<size_t>(0, 8);
                for (size_t i = 0; i < n; i++) {
                    wchar_t ch = in_.ConsumeBool() ? static_cast<wchar_t>(in_.ConsumeIntegralInRange<int>(1, 127))
                                                   : static_cast<wchar_t>(in_.ConsumeIntegralInRange<int>(1, 0x10ffff));
                    w += ch;
                }
                wide_strings_.push_back(w);
            } else if (c.cls == ARG_STORE) {
                a.pool = stores_++;
            }
        }
        arguments_.push_back(a);
        return arguments_.size() - 1;
    }

    // "*" or ".*" and, in positional formats, the number of its argument.
    void star(const char* star_text, size_t index) {
        text(star_text);
        if (positional_)
            pieces_.push_back({"", index});
    }

    void directive() {
        // Room for the three arguments that a directive may take.
        if (arguments_.size() + 3 > MAX_ARGUMENTS || stores_ == MAX_STORES)
            return;
        size_t type = in_.ConsumeIntegralInRange<size_t>(0, CONVERSION_COUNT - 1);
        const conversion& c = CONVERSIONS[type];
        bool percent = c.conversion_char == '%';
        static const char flags[] = "'-+ #0I";
        uint8_t flag_bits = in_.ConsumeIntegral<uint8_t>();
        std::string f;
        for (int bit = 0; bit < 7; bit++)
            if (flag_bits & (1u << bit))
                f += flags[bit];
        if (flag_bits & 0x80)
            f = std::string(f.rbegin(), f.rend());
        // A "%%" directive gets no "*": the engine reads an argument for it
        // that the C library does not.
        int width = in_.ConsumeIntegralInRange<int>(0, percent ? 1 : 2);
        int precision = in_.ConsumeIntegralInRange<int>(0, percent ? 2 : 3);
        // Arguments are taken in the order that sequential numbering reads them.
        size_t width_arg = width == 2 ? take_argument(STAR_TYPE) : SIZE_MAX;
        size_t precision_arg = precision == 3 ? take_argument(STAR_TYPE) : SIZE_MAX;
        size_t value = percent ? SIZE_MAX : take_argument(type);
        for (size_t use : {width_arg, precision_arg, value})
            if (use != SIZE_MAX)
                uses_.push_back(use);

        text("%");
        if (positional_ && !percent)
            pieces_.push_back({"", value});
        text(f);
        if (width == 1)
            text(std::to_string(in_.ConsumeIntegralInRange<int>(1, 300)));
        else if (width == 2)
            star("*", width_arg);
        if (precision == 1)
            text(".");
        else if (precision == 2)
            text("." + std::to_string(in_.ConsumeIntegralInRange<int>(0, 300)));
        else if (precision == 3)
            star(".*", precision_arg);
        text(std::string(c.size) + c.conversion_char);
    }

    FuzzedDataProvider& in_;
    bool positional_ = false;
    size_t stores_ = 0;
    std::vector<piece> pieces_;
    std::string format_;
    std::string sequential_format_;
    std::vector<argument> arguments_;
    std::vector<size_t> uses_;
    std::vector<std::string> strings_;
    std::vector<std::wstring> wide_strings_;
};

// Lays out the arguments of B listed in WHICH and hands back a va_list over them.
void build_list(const format_builder& b, const std::vector<size_t>& which, arg_area* area,
                long long* stores, va_list out) {
    for (size_t index : which) {
        const argument& a = b.arguments()[index];
        arg_class cls = a.type == STAR_TYPE ? ARG_GP : CONVERSIONS[a.type].cls;
        switch (cls) {
        case ARG_GP: area->push(&a.bits, 8, 8); break;
        case ARG_DOUBLE: area->push(&a.d, 8, 8); break;
        case ARG_LONG_DOUBLE: area->push(&a.ld, 16, 16); break;
        case ARG_STRING: {
            const char* s = b.strings()[a.pool].c_str();
            area->push(&s, 8, 8);
            break;
        }
        case ARG_WIDE_STRING: {
            const wchar_t* s = b.wide_strings()[a.pool].c_str();
            area->push(&s, 8, 8);
            break;
        }
        case ARG_STORE: {
            long long* p = &stores[a.pool];
            area->push(&p, 8, 8);
            break;
        }
        }
    }
    area->start_list(out);
}

// Whether FORMAT stays cheap: no argument number that makes the engine
// allocate a large argument array (numbers from 2^59 up overflow the size
// computation and fail without allocating), and no width or precision that
// asks for megabytes of output.
bool cheap_format(const char* format) {
    for (const char* p = format; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            continue;
        unsigned long long n = 0;
        bool saturated = false;
        for (; *p >= '0' && *p <= '9'; p++) {
            saturated |= __builtin_mul_overflow(n, 10ull, &n) ||
                         __builtin_add_overflow(n, static_cast<unsigned long long>(*p - '0'), &n);
        }
        if (*p == '$' ? !saturated && n > 64 && n < (1ull << 59) : saturated || n > 4096)
            return false;
        if (*p == '\0')
            break;
    }
    return true;
}

// Any format at all, with arguments laid out from what the engine's own
// parser says it will read.  No oracle: the checks are that the engine and
// its parser agree, that nothing crashes or leaks, and the failure contract.
void fuzz_raw_format(FuzzedDataProvider& in) {
    std::string format = in.ConsumeRandomLengthString(200);
    if (!cheap_format(format.c_str()))
        return;
    directive_list dirs;
    argument_list parsed;
    errno = 0;
    int parse_result = parse_format_directives(format.c_str(), &dirs, &parsed);
    int parse_errno = errno;
    if (parse_result < 0)
        CHECK(parse_errno == EINVAL || parse_errno == ENOMEM);

    static arg_area area;
    static long long stores[256];
    std::vector<std::string> strings;
    std::vector<std::wstring> wide_strings;
    strings.reserve(256);
    wide_strings.reserve(256);
    area.used = 0;
    bool complete = true;  // no number skipped
    bool too_many = false;
    for (size_t i = 0; parse_result == 0 && i < parsed.argument_count; i++) {
        if (area.used + 32 > sizeof area.bytes) {
            too_many = true;
            break;
        }
        uint64_t bits = in.ConsumeIntegral<uint64_t>();
        switch (parsed.arguments[i].kind) {
        case VALUE_NONE:
            complete = false;
            break;
        case VALUE_INT: {
            // Small, since it may be a width or precision.
            int64_t v = in.ConsumeIntegralInRange<int>(-300, 300);
            area.push(&v, 8, 8);
            break;
        }
        case VALUE_DOUBLE: {
            double d = in.ConsumeFloatingPoint<double>();
            area.push(&d, 8, 8);
            break;
        }
        case VALUE_LONG_DOUBLE: {
            long double d = in.ConsumeFloatingPoint<long double>();
            area.push(&d, 16, 16);
            break;
        }
        case VALUE_STRING: {
            strings.push_back(in.ConsumeRandomLengthString(16));
            const char* p = bits & 1 ? nullptr : strings.back().c_str();
            area.push(&p, 8, 8);
            break;
        }
        case VALUE_WIDE_STRING: {
            std::wstring w;
            for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 6); n > 0; n--)
                w += static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(1, 0x10ffff));
            wide_strings.push_back(w);
            const wchar_t* p = bits & 1 ? nullptr : wide_strings.back().c_str();
            area.push(&p, 8, 8);
            break;
        }
        case VALUE_STORE_SIGNED_CHAR: case VALUE_STORE_SHORT: case VALUE_STORE_INT:
        case VALUE_STORE_LONG: case VALUE_STORE_LONG_LONG: {
            long long* p = &stores[i % 256];
            area.push(&p, 8, 8);
            break;
        }
        default:
            area.push(&bits, 8, 8);
            break;
        }
        if (!complete)
            break;
    }
    if (parse_result == 0)
        release_format_lists(&dirs, &parsed);
    if (too_many)
        return;

    va_list args;
    area.start_list(args);
    char marker;
    char* out = &marker;
    errno = EDOM;
    int n = format_alloc_va(&out, format.c_str(), args);
    int err = errno;
    if (parse_result < 0) {
        CHECK(n == -1 && err == parse_errno);
    } else if (!complete) {
        CHECK(n == -1 && err == EINVAL);  // a number skipped
    }
    if (n >= 0) {
        CHECK(err == EDOM);
        CHECK(out != &marker && out[n] == '\0');
        free(out);
    } else {
        CHECK(out == &marker);
        CHECK(err == EINVAL || err == ENOMEM || err == EOVERFLOW || err == EILSEQ);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    uint8_t mode = in.ConsumeIntegral<uint8_t>();
    select_locale(mode % LOCALE_COUNT);
    if (mode & 0x80) {
        fuzz_raw_format(in);
        return 0;
    }
    format_builder b(in);
    b.build();
    const char* format = b.format().c_str();
    const char* libc_format = b.sequential_format().c_str();

    long long engine_stores[MAX_STORES] = {0};
    long long libc_stores[MAX_STORES] = {0};
    arg_area engine_area, libc_area;
    va_list engine_args, libc_args;
    std::vector<size_t> numbered(b.arguments().size());
    std::iota(numbered.begin(), numbered.end(), size_t{0});
    build_list(b, numbered, &engine_area, engine_stores, engine_args);
    build_list(b, b.uses(), &libc_area, libc_stores, libc_args);

    char marker;
    char* engine_out = &marker;
    errno = 0;
    int engine_n = format_alloc_va(&engine_out, format, engine_args);
    int engine_errno = errno;
    char* libc_out = nullptr;
    errno = 0;
    int libc_n = vasprintf(&libc_out, libc_format, libc_args);
    int libc_errno = errno;

    if (engine_n != libc_n || (engine_n < 0 && engine_errno != libc_errno)) {
        fprintf(stderr, "format \"%s\" (\"%s\"): engine %d (errno %d), vasprintf %d (errno %d)\n",
                format, libc_format, engine_n, engine_errno, libc_n, libc_errno);
        abort();
    }
    if (engine_n >= 0) {
        if (memcmp(engine_out, libc_out, static_cast<size_t>(engine_n) + 1) != 0) {
            fprintf(stderr, "format \"%s\" (\"%s\", locale %s):\n engine    \"%s\"\n vasprintf \"%s\"\n",
                    format, libc_format, setlocale(LC_ALL, nullptr), engine_out, libc_out);
            abort();
        }
        CHECK(engine_errno == 0);
        free(engine_out);
        free(libc_out);
    } else {
        CHECK(engine_out == &marker);
    }
    CHECK(memcmp(engine_stores, libc_stores, sizeof engine_stores) == 0);
    return 0;
}

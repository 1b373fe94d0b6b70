// SPDX-License-Identifier: MIT
// The formatting engine, checked against the C library's vasprintf wherever
// the two are meant to agree, and against fixed results where the engine
// has rules of its own (positional resolution, "(NULL)", refused formats).
#include "support/format_engine.h"
#include "support/format_engine_internals.h"

#include <errno.h>
#include <float.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/fail_alloc.h"

// "j" folds to "l" where intmax_t is long, to "ll" where long is 32 bits.
constexpr bool INTMAX_LONG = sizeof(intmax_t) == sizeof(long);

namespace {

struct outcome {
    int rc = 0;              // length, or -1
    int err = 0;             // errno after the call
    std::string text;        // the result, NULs included
    bool out_untouched = false;
};

char untouched_marker;

// errno value planted before a call, to see that success leaves it alone.
constexpr int PLANTED_ERRNO = EDOM;

outcome engine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* out = &untouched_marker;
    errno = PLANTED_ERRNO;
    outcome o;
    o.rc = format_alloc_va(&out, format, args);
    o.err = errno;
    va_end(args);
    if (o.rc >= 0) {
        o.text.assign(out, static_cast<size_t>(o.rc));
        EXPECT_EQ(out[o.rc], '\0') << format;
        free(out);
    } else {
        o.out_untouched = out == &untouched_marker;
    }
    return o;
}

outcome oracle(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* out = nullptr;
    errno = PLANTED_ERRNO;
    outcome o;
    o.rc = vasprintf(&out, format, args);
    o.err = errno;
    va_end(args);
    if (o.rc >= 0) {
        o.text.assign(out, static_cast<size_t>(o.rc));
        free(out);
    }
    return o;
}

// The engine on ENGINE_FORMAT must do what vasprintf does on ORACLE_FORMAT.
template <typename... A>
void expect_like(const std::string& engine_format, const std::string& oracle_format, A... a) {
    outcome e = engine(engine_format.c_str(), a...);
    outcome o = oracle(oracle_format.c_str(), a...);
    ASSERT_EQ(e.rc, o.rc) << "format \"" << engine_format << "\"";
    if (o.rc >= 0) {
        EXPECT_EQ(e.text, o.text) << "format \"" << engine_format << "\"";
        EXPECT_EQ(e.err, PLANTED_ERRNO) << "format \"" << engine_format << "\" changed errno";
    } else {
        EXPECT_EQ(e.err, o.err) << "format \"" << engine_format << "\"";
        EXPECT_TRUE(e.out_untouched);
    }
}

template <typename... A>
void expect_same(const std::string& format, A... a) {
    expect_like(format, format, a...);
}

// The engine's snprintf calls, seen through the link-time wrappers below
// (the test is linked with --wrap=snprintf and, for the fortified build of
// the engine, --wrap=__snprintf_chk): the format and the room of each call,
// and one call that fails, leaving errno as chosen.  Fixed storage, so that
// the spy makes no allocation of its own.
struct snprintf_spy {
    bool watching = false;
    int calls = 0;
    int fail_at = 0;          // the call that fails (1 = the first); 0 = none
    int fail_errno = 0;       // errno that the failing call sets; 0 = left alone
    char formats[16][64];
    size_t rooms[16];
};
snprintf_spy spy;

// Records one call; true when it is the call that fails.
bool spy_fails(const char* format, size_t room) {
    if (spy.watching) {
        int n = spy.calls++;
        if (n < 16) {
            strncpy(spy.formats[n], format, sizeof spy.formats[n] - 1);
            spy.formats[n][sizeof spy.formats[n] - 1] = '\0';
            spy.rooms[n] = room;
        }
        if (spy.calls == spy.fail_at) {
            if (spy.fail_errno != 0)
                errno = spy.fail_errno;
            return true;
        }
    }
    return false;
}

}  // namespace

// glibc's checking vsnprintf, which the fortified call goes on to.
extern "C" int __vsnprintf_chk(char* buffer, size_t room, int flag, size_t object_size,
                               const char* format, va_list args);

extern "C" int __wrap_snprintf(char* buffer, size_t room, const char* format, ...) {
    if (spy_fails(format, room))
        return -1;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, room, format, args);
    va_end(args);
    return n;
}

extern "C" int __wrap___snprintf_chk(char* buffer, size_t room, int flag, size_t object_size,
                                     const char* format, ...) {
    if (spy_fails(format, room))
        return -1;
    va_list args;
    va_start(args, format);
    int n = __vsnprintf_chk(buffer, room, flag, object_size, format, args);
    va_end(args);
    return n;
}

namespace {

// Every flag set: the 128 subsets in the order written, the multi-flag ones
// also reversed (the engine rebuilds them in an order of its own), and a few
// repeats.
std::vector<std::string> flag_sets() {
    static const char flags[] = "'-+ #0I";
    std::vector<std::string> sets;
    for (unsigned mask = 0; mask < 128; mask++) {
        std::string s;
        for (unsigned bit = 0; bit < 7; bit++)
            if (mask & (1u << bit))
                s += flags[bit];
        sets.push_back(s);
        if (s.size() > 1)
            sets.push_back(std::string(s.rbegin(), s.rend()));
    }
    sets.push_back("--");
    sets.push_back("00");
    sets.push_back("+ +");
    sets.push_back("#0#");
    return sets;
}

// Formats every flag set with every kind of width and precision around the
// directive SIZE CONVERSION, for each value, against vasprintf.
template <typename T>
void sweep(const char* size, char conversion, std::initializer_list<T> values) {
    static const std::vector<std::string> flags = flag_sets();
    static const char* const widths[] = {"", "1", "9", "*"};
    static const char* const precisions[] = {"", ".", ".0", ".4", ".*"};
    static const int star_pairs[][2] = {{7, 3}, {-7, -1}};
    for (const std::string& f : flags) {
        // The full width and precision grid for the common flag sets; the
        // rest meet a simpler one, which keeps the sweep quick.
        bool full = f.size() <= 1 || f.size() == 7;
        for (const char* w : widths) {
            for (const char* p : precisions) {
                if (!full && (strcmp(w, "1") == 0 || strcmp(p, ".") == 0 || strcmp(p, ".0") == 0))
                    continue;
                std::string format = "<%" + f + w + p + size + conversion + ">";
                bool star_w = strcmp(w, "*") == 0, star_p = strcmp(p, ".*") == 0;
                for (T v : values) {
                    for (const auto& stars : star_pairs) {
                        if (star_w && star_p)
                            expect_same(format, stars[0], stars[1], v);
                        else if (star_w)
                            expect_same(format, stars[0], v);
                        else if (star_p)
                            expect_same(format, stars[1], v);
                        else
                            expect_same(format, v);
                        if (!star_w && !star_p)
                            break;
                    }
                }
                if (::testing::Test::HasFailure())
                    return;  // one broken directive is enough to read
            }
        }
    }
}

// Integer conversions of every size, flags, widths and precisions.
TEST(FormatEngineOracle, SignedIntegers) {
    for (char c : {'d', 'i'}) {
        sweep<int>("", c, {0, 7, -42, INT_MIN, INT_MAX});
        sweep<int>("hh", c, {300, -129, 127});
        sweep<int>("h", c, {70000, -32769});
        sweep<long>("l", c, {LONG_MIN, LONG_MAX, -1L});
        sweep<long long>("ll", c, {LLONG_MIN, 123456789012LL});
        sweep<intmax_t>("j", c, {INTMAX_MIN, 5});
        sweep<ssize_t>("z", c, {-3, SSIZE_MAX});
        sweep<ssize_t>("Z", c, {-3});
        sweep<ptrdiff_t>("t", c, {PTRDIFF_MIN, 9});
        sweep<long long>("L", c, {LLONG_MAX});
    }
}

TEST(FormatEngineOracle, UnsignedIntegers) {
    for (char c : {'o', 'u', 'x', 'X'}) {
        sweep<unsigned>("", c, {0u, 7u, 0xdeadbeefu, UINT_MAX});
        sweep<int>("hh", c, {300, -1});
        sweep<int>("h", c, {70000, -1});
        sweep<unsigned long>("l", c, {ULONG_MAX, 1ul});
        sweep<unsigned long long>("ll", c, {ULLONG_MAX});
        sweep<uintmax_t>("j", c, {UINTMAX_MAX});
        sweep<size_t>("z", c, {SIZE_MAX, 0});
        sweep<ptrdiff_t>("t", c, {-1});
    }
}

TEST(FormatEngineOracle, FloatingPoint) {
    for (char c : {'a', 'A', 'e', 'E', 'f', 'F', 'g', 'G'}) {
        sweep<double>("", c, {0.0, -0.0, 1.5, -123.456, 1e-300, INFINITY, -INFINITY, NAN});
        sweep<double>("l", c, {2.25});
        sweep<long double>("L", c, {1.5L, LDBL_MIN, -LDBL_TRUE_MIN});
        sweep<long double>("ll", c, {0.1L});
        // Huge values print thousands of digits under f: once each is enough.
        expect_same(std::string("%") + c, 1e300);
        expect_same(std::string("%'#20.3L") + c, LDBL_MAX);
        expect_same(std::string("%-+8L") + c, -1e4000L);
    }
}

TEST(FormatEngineOracle, CharactersStringsPointers) {
    sweep<int>("", 'c', {'a', 0, 255, '%'});
    sweep<wint_t>("l", 'c', {L'a', 0});
    sweep<wint_t>("", 'C', {L'z'});
    sweep<const char*>("", 's', {"", "abc", "hello, world", "%d"});
    sweep<const char*>("hh", 's', {"narrow"});
    sweep<const wchar_t*>("l", 's', {L"", L"wide"});
    sweep<const wchar_t*>("", 'S', {L"Wide"});
    int anything = 0;
    sweep<void*>("", 'p', {nullptr, reinterpret_cast<void*>(0x1234), &anything});
}

// The "'" and "I" flags only show in a locale with digit grouping or digits
// of its own; the build makes both kinds and names their place in LOCPATH.
TEST(FormatEngineOracle, GroupingAndLocaleDigits) {
    if (getenv("LOCPATH") == nullptr)
        GTEST_SKIP() << "LOCPATH unset: the test locales are not known";
    for (const char* locale : {"quote_latin1", "fa_IR.UTF-8"}) {
        ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
        for (char c : {'d', 'i'})
            sweep<int>("", c, {1234567, -1234567, 42});
        sweep<long>("l", 'd', {LONG_MIN});
        sweep<unsigned>("", 'u', {4000000000u});
        for (char c : {'f', 'F', 'g', 'G', 'e'})
            sweep<double>("", c, {1234567.891, -0.5});
        sweep<long double>("L", 'f', {-9876543.21L});
    }
    setlocale(LC_ALL, "C");
}

// Positional arguments, alone and mixed with sequential ones, and one
// argument serving several directives; vasprintf agrees on all of these.
TEST(FormatEngineOracle, PositionalAndShared) {
    expect_same("%2$s %1$s", "a", "b");
    expect_same("%3$d|%1$s|%2$c", "x", 'y', 42);
    expect_same("%1$*2$d|", 42, 8);
    expect_same("%1$-*2$d|", 42, 8);
    expect_same("%1$.*2$f|", 3.14159, 2);
    expect_same("%3$*1$.*2$s|", 10, 2, "abcdef");
    expect_same("%3$*1$.*2$s|", -10, -2, "abcdef");
    expect_same("%1$d %1$i %1$+5d", 255);
    expect_same("%1$x %1$o %1$#X %1$u", 255u);
    expect_same("%1$d %1$*1$d|", 5);
    expect_same("%1$s %s", "a", "b");
    expect_same("%2$s %s %s", "a", "b", "c");
    expect_same("%*3$s|%2$d", "zz", 17, 6);
    expect_same("%1$Lf %2$lld %3$hhd %4$ls %5$p %6$lc", 1.25L, -5LL, 300, L"w",
                reinterpret_cast<void*>(0x10), static_cast<wint_t>(L'q'));
    expect_same("%10$s%9$s%8$s%7$s%6$s%5$s%4$s%3$s%2$s%1$s", "0", "1", "2", "3", "4", "5",
                "6", "7", "8", "9");
}

// More directives and arguments than the inline room, and long output.
TEST(FormatEngineOracle, BeyondInlineRoom) {
    expect_same("%d %s %c %x %f %ld %lu %e %g %p", -1, "two", '3', 0x4u, 5.5, 6L, 7ul, 8e8,
                9.0, reinterpret_cast<void*>(0xa));
    expect_same("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s", "a", "b", "c", "d", "e", "f", "g", "h",
                "i", "j", "k", "l", "m", "n", "o", "p", "q");
    expect_same("%1$s%2$s%3$s%4$s%5$s%6$s%7$s%8$s%9$s%10$s%11$s%12$s%13$s%14$s%15$s%16$s", "a",
                "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p");
    std::string long_literal(5000, 'L');
    expect_same(long_literal + "%s" + long_literal + "%300d%%", "mid", 7);
    expect_same("%-4000s|%.3000f", "x", 1.0);
}

// Size modifiers that the engine folds into the ones libc knows.
TEST(FormatEngineOracle, FoldedSizeModifiers) {
    expect_like("%zu", "%lu", SIZE_MAX);
    expect_like("%jd", INTMAX_LONG ? "%ld" : "%lld", INTMAX_MIN);
    expect_like("%Zd", "%ld", -5L);
    expect_like("%td", "%ld", PTRDIFF_MIN);
    expect_like("%hhhd", "%hhd", 300);
    expect_like("%lhd", "%ld", 70000L);
    expect_like("%hld", "%ld", 70000L);
    expect_like("%hlhld", "%lld", LLONG_MIN);
    expect_like("%lf", "%f", 1.5);
    expect_like("%hf", "%f", 1.5);
    expect_like("%Ld", "%lld", LLONG_MIN);
    expect_like("%Lu", "%llu", ULLONG_MAX);
    expect_like("%llf", "%Lf", 1.5L);
    expect_like("%lLf", "%Lf", 2.5L);
    expect_like("%hc", "%c", 'x');
    expect_like("%lC", "%lc", static_cast<wint_t>(L'x'));
    expect_like("%hS", "%ls", L"wide");
    expect_like("%C", "%lc", static_cast<wint_t>(L'x'));
    expect_like("%S", "%ls", L"wide");
    expect_like("%-9S|", "%-9ls|", L"wide");
    expect_like("%5%", "%%");
    expect_like("%-#08.3ll%", "%%");
}

// Encoding errors come back as libc reports them.
TEST(FormatEngineOracle, EncodingErrors) {
    const wchar_t unencodable[] = {0x20ac, 0};
    expect_same("a%ls", unencodable);
    expect_same("a%lc", static_cast<wint_t>(0x20ac));
    expect_same("%1$s%2$ls", "x", unencodable);
}

// Results the engine defines itself.

TEST(FormatEngine, FixedResults) {
    outcome o = engine("extra argument %s", "x");
    EXPECT_EQ(o.rc, 16);
    EXPECT_EQ(o.text, "extra argument x");

    EXPECT_EQ(engine("%2$s %1$s", "a", "b").text, "b a");
    EXPECT_EQ(engine("%1$s %s", "a").text, "a a");
    EXPECT_EQ(engine("%*d", 5, 42).text, "   42");
    EXPECT_EQ(engine("%.*s", 2, "abcdef").text, "ab");
    EXPECT_EQ(engine("%.s", "abc").text, "");
    EXPECT_EQ(engine("%s", static_cast<char*>(nullptr)).text, "(NULL)");
    EXPECT_EQ(engine("%.2s", static_cast<char*>(nullptr)).text, "(N");
    EXPECT_EQ(engine("[%8s]", static_cast<char*>(nullptr)).text, "[  (NULL)]");
    EXPECT_EQ(engine("%ls", static_cast<wchar_t*>(nullptr)).text, "(NULL)");
    EXPECT_EQ(engine("%S", static_cast<wchar_t*>(nullptr)).text, "(NULL)");
    EXPECT_EQ(engine("%hhd", 300).text, "44");
    EXPECT_EQ(engine("%5%").text, "%");
    EXPECT_EQ(engine("%*%%d", 7, 42).text, "%42");
    EXPECT_EQ(engine("%1$%%d", 42).text, "%42");
    EXPECT_EQ(engine("%2$%%d", 42).text, "%42");
    EXPECT_EQ(engine("%.*%|%d", 7, 42).text, "%|42");

    o = engine("");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "");

    o = engine("a%cb", 0);
    EXPECT_EQ(o.rc, 3);
    EXPECT_EQ(o.text, std::string("a\0b", 3));
}

TEST(FormatEngine, StoresLengthSoFar) {
    int n = -1;
    EXPECT_EQ(engine("abc%n", &n).text, "abc");
    EXPECT_EQ(n, 3);

    // Each store lands in its own type, and only there.
    struct {
        signed char c;
        signed char guard;
    } narrow = {0, 99};
    short s = 0;
    long l = 0;
    long long ll = 0;
    outcome o = engine("%300s%hhn%hn%ln%lln%2$hhn", "", &narrow.c, &s, &l, &ll);
    EXPECT_EQ(o.rc, 300);
    EXPECT_EQ(narrow.c, 44);
    EXPECT_EQ(narrow.guard, 99);
    EXPECT_EQ(s, 300);
    EXPECT_EQ(l, 300);
    EXPECT_EQ(ll, 300);

    // A store reports bytes before it, not after.
    n = -1;
    int after = -1;
    EXPECT_EQ(engine("%n%5d%n", &n, 1, &after).text, "    1");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(after, 5);
}

// Every refusal, with its errno and the out pointer left as it was.
outcome engine_one(const char* format) { return engine(format, 5, 42, "abcdef"); }

TEST(FormatEngine, RefusedFormats) {
    struct {
        const char* format;
        int err;
    } const cases[] = {
        // conversions outside the table, or none at all
        {"%y", EINVAL},
        {"%q", EINVAL},
        {"%qd", EINVAL},
        {"%m", EINVAL},
        {"%b", EINVAL},
        {"abc%", EINVAL},
        {"%-5", EINVAL},
        {"%l", EINVAL},
        {"%1$", EINVAL},
        {"%*5d", EINVAL},
        {"%.*5d", EINVAL},
        // bad argument numbers
        {"%0$d", EINVAL},
        {"%*0$d", EINVAL},
        {"%.*0$d", EINVAL},
        {"%99999999999999999999$d", EINVAL},
        {"%18446744073709551615$d", EINVAL},
        {"%18446744073709551616$d", EINVAL},
        {"%*18446744073709551615$d", EINVAL},
        // numbers that fit a 64-bit size_t want more room than there is; a
        // 32-bit size_t cannot hold them
        {"%18446744073709551614$d", SIZE_MAX > UINT32_MAX ? ENOMEM : EINVAL},
        {"%1$d%9223372036854775807$d", SIZE_MAX > UINT32_MAX ? ENOMEM : EINVAL},
        // skipped and conflicting arguments
        {"%2$d", EINVAL},
        {"%1$d %3$d", EINVAL},
        {"%1$d %1$s", EINVAL},
        {"%1$d %1$ld", EINVAL},
        {"%1$d %1$u", EINVAL},
        {"%1$*1$s", EINVAL},
        {"%1$hhd %1$d", EINVAL},
        // one directive wider than INT_MAX: libc's own refusal
        {"%2147483648d", EOVERFLOW},
        {"%.2147483648d", EOVERFLOW},
    };
    for (const auto& c : cases) {
        outcome o = engine_one(c.format);
        EXPECT_EQ(o.rc, -1) << c.format;
        EXPECT_EQ(o.err, c.err) << c.format << ": " << strerror(o.err);
        EXPECT_TRUE(o.out_untouched) << c.format;
    }
}

// The engine's own EOVERFLOW: one directive, or the whole result, longer
// than INT_MAX.  Each needs two gigabytes and some seconds, so the sanitized
// copy leaves them out, and a 32-bit process has not the room.
#if defined(__SANITIZE_ADDRESS__)
#define HUGE_RESULT_TEST(name) TEST(FormatEngine, DISABLED_##name)
#else
#define HUGE_RESULT_TEST(name) TEST(FormatEngine, name)
#endif

HUGE_RESULT_TEST(DirectiveLongerThanIntMax) {
    if (SIZE_MAX <= UINT32_MAX) GTEST_SKIP() << "needs two gigabytes of address space";
    outcome o = engine("%2147483646d", 1);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, EOVERFLOW);
    EXPECT_TRUE(o.out_untouched);
}

HUGE_RESULT_TEST(ResultLongerThanIntMax) {
    if (SIZE_MAX <= UINT32_MAX) GTEST_SKIP() << "needs two gigabytes of address space";
    outcome o = engine("%1073741824d%1073741824d", 1, 2);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, EOVERFLOW);
    EXPECT_TRUE(o.out_untouched);
}

// The list shapes: directives and their text ranges, flags, the argument
// kinds, and the longest width and precision texts.
TEST(FormatEngine, ParsedLists) {
    const char* format = "a%-0'+ #I12.34hhd%*4$.*Ls%%%5$lln";
    directive_list dirs;
    argument_list args;
    ASSERT_EQ(parse_format_directives(format, &dirs, &args), 0);
    ASSERT_EQ(dirs.directive_count, 4u);
    const format_directive& d0 = dirs.directives[0];
    EXPECT_EQ(d0.text_begin, format + 1);
    EXPECT_EQ(std::string(d0.text_begin, d0.text_end), "%-0'+ #I12.34hhd");
    EXPECT_EQ(d0.flag_bits, 127);
    EXPECT_EQ(std::string(d0.width_text_begin, d0.width_text_end), "12");
    EXPECT_EQ(std::string(d0.precision_text_begin, d0.precision_text_end), ".34");
    EXPECT_EQ(d0.width_arg, NO_ARG);
    EXPECT_EQ(d0.value_arg, 0u);
    EXPECT_EQ(d0.conversion_char, 'd');

    const format_directive& d1 = dirs.directives[1];
    EXPECT_EQ(std::string(d1.width_text_begin, d1.width_text_end), "*");
    EXPECT_EQ(std::string(d1.precision_text_begin, d1.precision_text_end), ".*");
    EXPECT_EQ(d1.width_arg, 3u);
    EXPECT_EQ(d1.precision_arg, 1u);
    EXPECT_EQ(d1.value_arg, 2u) << "the sequential counter ignores positional numbers";
    EXPECT_EQ(d1.conversion_char, 's');

    EXPECT_EQ(dirs.directives[2].conversion_char, '%');
    EXPECT_EQ(dirs.directives[2].value_arg, NO_ARG);
    EXPECT_EQ(dirs.directives[3].value_arg, 4u);
    EXPECT_EQ(dirs.directives[4].text_begin, format + strlen(format)) << "sentinel";
    EXPECT_EQ(dirs.longest_width_text, 2u);
    EXPECT_EQ(dirs.longest_precision_text, 3u);

    ASSERT_EQ(args.argument_count, 5u);
    const value_kind kinds[] = {VALUE_SIGNED_CHAR, VALUE_INT, VALUE_STRING, VALUE_INT,
                                VALUE_STORE_LONG_LONG};
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(args.arguments[i].kind, kinds[i]) << "argument " << i;
    release_format_lists(&dirs, &args);
}

TEST(FormatEngine, KindTable) {
    struct {
        const char* directive;
        value_kind kind;
    } const cases[] = {
        {"%d", VALUE_INT}, {"%hd", VALUE_SHORT}, {"%hhd", VALUE_SIGNED_CHAR},
        {"%ld", VALUE_LONG}, {"%lld", VALUE_LONG_LONG}, {"%Ld", VALUE_LONG_LONG},
        {"%lhd", VALUE_LONG}, {"%i", VALUE_INT}, {"%u", VALUE_UNSIGNED_INT},
        {"%hx", VALUE_UNSIGNED_SHORT}, {"%hho", VALUE_UNSIGNED_CHAR}, {"%lX", VALUE_UNSIGNED_LONG},
        {"%jx", INTMAX_LONG ? VALUE_UNSIGNED_LONG : VALUE_UNSIGNED_LONG_LONG},
        {"%llu", VALUE_UNSIGNED_LONG_LONG}, {"%f", VALUE_DOUBLE},
        {"%lg", VALUE_DOUBLE}, {"%La", VALUE_LONG_DOUBLE}, {"%llE", VALUE_LONG_DOUBLE},
        {"%c", VALUE_CHAR}, {"%lc", VALUE_WIDE_CHAR}, {"%C", VALUE_WIDE_CHAR},
        {"%s", VALUE_STRING}, {"%ls", VALUE_WIDE_STRING}, {"%S", VALUE_WIDE_STRING},
        {"%p", VALUE_POINTER}, {"%lp", VALUE_POINTER}, {"%n", VALUE_STORE_INT},
        {"%hhn", VALUE_STORE_SIGNED_CHAR}, {"%hn", VALUE_STORE_SHORT}, {"%ln", VALUE_STORE_LONG},
        {"%lln", VALUE_STORE_LONG_LONG}, {"%zn", VALUE_STORE_LONG},
    };
    for (const auto& c : cases) {
        directive_list dirs;
        argument_list args;
        ASSERT_EQ(parse_format_directives(c.directive, &dirs, &args), 0) << c.directive;
        ASSERT_EQ(args.argument_count, 1u) << c.directive;
        EXPECT_EQ(args.arguments[0].kind, c.kind) << c.directive;
        release_format_lists(&dirs, &args);
    }
}

// Allocations made by one engine call, counted through the test countdown.
long allocations_for(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fail_alloc_arm(0);
    char* out = nullptr;
    int rc = format_alloc_va(&out, format, args);
    long count = fail_alloc_count();
    va_end(args);
    EXPECT_GE(rc, 0) << format;
    free(out);
    return count;
}

// The growth rule: a 12-byte first block that at least doubles, the
// directive retried after growth, one final shrink, and lists that stay
// inline up to six directives and seven arguments.
TEST(FormatEngine, AllocationPattern) {
    // 10 bytes fit in 12 with 2 to spare; 11 do not.
    EXPECT_EQ(allocations_for("%10d", 1), 2);   // block, shrink
    EXPECT_EQ(allocations_for("%11d", 1), 3);   // block, growth, shrink
    EXPECT_EQ(allocations_for("%100d", 1), 3);  // 12 -> 102 in one step
    EXPECT_EQ(allocations_for("%10000d", 1), 3);
    EXPECT_EQ(allocations_for("%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6), 2);
    EXPECT_EQ(allocations_for("%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7), 3);
    EXPECT_EQ(allocations_for("%*d%*d%*d%d", 1, 2, 3, 4, 5, 6, 7), 2);
    EXPECT_EQ(allocations_for("%8$d%7$d%6$d%5$d%4$d%3$d%2$d%1$d", 1, 2, 3, 4, 5, 6, 7, 8), 4);
    // 100 bytes of literal text take a first block of 100, the NUL doubles
    // it, and the shrink follows.
    std::string literal(100, 'x');
    EXPECT_EQ(allocations_for(literal.c_str()), 3);
    // The scratch format moves to the heap at SCRATCH_STACK_LIMIT bytes.
    // SCRATCH_FIXED_BYTES (13) besides the precision text, which is the '.',
    // zeros and '5'.
    std::string short_precision = "%." + std::string(SCRATCH_STACK_LIMIT - 16, '0') + "5d";
    std::string long_precision = "%." + std::string(SCRATCH_STACK_LIMIT - 15, '0') + "5d";
    EXPECT_EQ(allocations_for(short_precision.c_str(), 42), 2);
    EXPECT_EQ(allocations_for(long_precision.c_str(), 42), 3);
    expect_like(long_precision, "%.5d", 42);
}

// An allocation failure at each allocation point in turn: ENOMEM, the out
// pointer untouched, nothing leaked (the sanitized copy checks leaks).  Only
// the final shrink may fail harmlessly: the larger block is returned.
void expect_enomem_at_each_allocation(const char* format, const char* expected, ...) {
    va_list args, copy;
    va_start(args, expected);
    fail_alloc_arm(0);
    va_copy(copy, args);
    char* out = nullptr;
    ASSERT_GE(format_alloc_va(&out, format, copy), 0) << format;
    va_end(copy);
    free(out);
    long total = fail_alloc_count();
    ASSERT_GT(total, 0);
    for (long nth = 1; nth <= total; nth++) {
        va_copy(copy, args);
        char* result = &untouched_marker;
        fail_alloc_arm(nth);
        errno = 0;
        int rc = format_alloc_va(&result, format, copy);
        int err = errno;
        bool fired = fail_alloc_fired();
        fail_alloc_arm(0);
        va_end(copy);
        EXPECT_TRUE(fired) << format << " allocation " << nth;
        if (rc >= 0) {
            EXPECT_EQ(nth, total) << format << ": only the shrink may fail and succeed";
            EXPECT_EQ(std::string(result, static_cast<size_t>(rc)), expected);
            EXPECT_EQ(err, 0) << format << ": the failed shrink changed errno";
            free(result);
        } else {
            EXPECT_EQ(err, ENOMEM) << format << " allocation " << nth;
            EXPECT_EQ(result, &untouched_marker);
        }
    }
    va_end(args);
}

TEST(FormatEngine, AllocationFailures) {
    expect_enomem_at_each_allocation("extra argument %s", "extra argument x", "x");
    expect_enomem_at_each_allocation("", "");
    std::string padded = std::string(99, ' ') + "7|";
    expect_enomem_at_each_allocation("%100d|", padded.c_str(), 7);
    expect_enomem_at_each_allocation("%s%s%s%s%s%s%s%s%s", "abcdefghi", "a", "b", "c", "d", "e",
                                     "f", "g", "h", "i");
    expect_enomem_at_each_allocation("%9$s%8$s%7$s%6$s%5$s%4$s%3$s%2$s%1$s", "ihgfedcba", "a", "b",
                                     "c", "d", "e", "f", "g", "h", "i");
    std::string long_precision = "%." + std::string(SCRATCH_STACK_LIMIT, '0') + "3d";
    expect_enomem_at_each_allocation(long_precision.c_str(), "042", 42);
}

// The engine under the spy: what format_alloc_va returned, and what
// snprintf was asked.
struct spied {
    outcome result;
    std::vector<std::string> formats;
    std::vector<size_t> rooms;
};

template <typename... A>
spied watch(int fail_at, int fail_errno, const char* format, A... a) {
    spy = snprintf_spy();
    spy.fail_at = fail_at;
    spy.fail_errno = fail_errno;
    spy.watching = true;
    outcome o = engine(format, a...);
    spy.watching = false;
    spied s;
    s.result = o;
    for (int i = 0; i < spy.calls && i < 16; i++) {
        s.formats.push_back(spy.formats[i]);
        s.rooms.push_back(spy.rooms[i]);
    }
    return s;
}

using strings = std::vector<std::string>;

// The formats snprintf saw, a directive formatted again after growth once.
template <typename... A>
strings rebuilt(const char* format, A... a) {
    strings seen = watch(0, 0, format, a...).formats;
    strings once;
    for (const std::string& f : seen)
        if (once.empty() || once.back() != f)
            once.push_back(f);
    return once;
}

// snprintf sees one rebuilt directive at a time: positional parts gone, the
// flags in a fixed order, the size modifier chosen by the argument's kind.
TEST(FormatEngineSnprintf, SeesOneRebuiltDirective) {
    EXPECT_EQ(rebuilt("%2$d %1$s", "a", 5), (strings{"%d", "%s"}));
    EXPECT_EQ(rebuilt("<%0-+ #'I12.5hhd>", 7), strings{"%'-+ #I012.5d"});
    EXPECT_EQ(rebuilt("%3$*1$.*2$ld", 8, 3, 5L), strings{"%*.*ld"});
    EXPECT_EQ(rebuilt("%*d|%-*.*s", 4, 1, 6, 2, "abc"), (strings{"%*d", "%-*.*s"}));
    EXPECT_EQ(rebuilt("%zu %jd %Ld %td %hhx %hu", size_t{1}, intmax_t{2}, 4LL, ptrdiff_t{3}, 5, 6),
              INTMAX_LONG ? (strings{"%lu", "%ld", "%lld", "%ld", "%x", "%u"})
                          : (strings{"%lu", "%lld", "%ld", "%x", "%u"}));  // %jd and %Ld, one
    EXPECT_EQ(rebuilt("%lf %llf %La %lp", 1.0, 2.0L, 3.0L, static_cast<void*>(nullptr)),
              (strings{"%f", "%Lf", "%La", "%p"}));
    EXPECT_EQ(rebuilt("%C %S %lc %ls", static_cast<wint_t>(L'a'), L"b", static_cast<wint_t>(L'c'), L"d"),
              (strings{"%lc", "%ls", "%lc", "%ls"}));
    int n = 0;
    EXPECT_EQ(rebuilt("%% %5% %n", &n), strings{}) << "no call for % and n";
}

// The room of each call: a 12-byte first block that grows to the larger of
// what the directive needs with 2 to spare and twice the block, and the
// directive formatted again after growth.
TEST(FormatEngineSnprintf, RoomAndRetry) {
    struct {
        const char* format;
        std::vector<size_t> rooms;
    } const cases[] = {
        {"%10d", {12}},           // 10 + 2 fit in 12
        {"%11d", {12, 24}},       // doubling beats 13
        {"%100d", {12, 102}},     // 100 + 2 beats 24
        {"abc%20d", {9, 22}},     // 3 literal bytes, then 25 beats 24
        {"%10d|%d", {12, 13}},    // after 11 bytes, 11 + 2 > 12: the block doubles
    };
    for (const auto& c : cases) {
        spied s = watch(0, 0, c.format, 1, 2);
        EXPECT_GE(s.result.rc, 0) << c.format;
        EXPECT_EQ(s.rooms, c.rooms) << c.format;
    }
}

// A negative count from snprintf: its own errno if it set one, else EILSEQ
// for character and string conversions and EINVAL for the rest; the partial
// result freed (the sanitized copy checks) and the out pointer untouched.
void expect_failure(const spied& s, const char* format, int fail_at, int expected) {
    EXPECT_EQ(s.result.rc, -1) << format;
    EXPECT_EQ(s.result.err, expected) << format << ": " << strerror(s.result.err);
    EXPECT_TRUE(s.result.out_untouched) << format;
    EXPECT_EQ(static_cast<int>(s.formats.size()), fail_at) << format << ": went on after the failure";
}

TEST(FormatEngineSnprintf, FailureReported) {
    const wint_t wide = L'w';
    const char* const none = nullptr;
    const wchar_t* const wide_none = nullptr;
    expect_failure(watch(1, 0, "%d", 5), "%d", 1, EINVAL);
    expect_failure(watch(1, 0, "%x", 5u), "%x", 1, EINVAL);
    expect_failure(watch(1, 0, "%f", 1.5), "%f", 1, EINVAL);
    expect_failure(watch(1, 0, "%p", none), "%p", 1, EINVAL);
    expect_failure(watch(1, 0, "%c", 'c'), "%c", 1, EILSEQ);
    expect_failure(watch(1, 0, "%lc", wide), "%lc", 1, EILSEQ);
    expect_failure(watch(1, 0, "%C", wide), "%C", 1, EILSEQ);
    expect_failure(watch(1, 0, "%s", none), "%s", 1, EILSEQ);
    expect_failure(watch(1, 0, "%ls", wide_none), "%ls", 1, EILSEQ);
    expect_failure(watch(1, 0, "%S", wide_none), "%S", 1, EILSEQ);
    // snprintf's own errno stands, whatever the conversion.
    expect_failure(watch(1, ERANGE, "%d", 5), "%d", 1, ERANGE);
    expect_failure(watch(1, ENOMEM, "%s", "x"), "%s", 1, ENOMEM);
    // The retry after growth, and a later directive.
    expect_failure(watch(2, 0, "abc%100d", 5), "abc%100d", 2, EINVAL);
    expect_failure(watch(2, 0, "%d and %s", 5, "x"), "%d and %s", 2, EILSEQ);
}

}  // namespace

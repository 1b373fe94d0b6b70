// SPDX-License-Identifier: MIT
// The formatting engine's stages and records, for the engine itself, its
// tests and its fuzzer.  Product code formats through format_engine.h.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// Argument index meaning "none".
constexpr size_t NO_ARG = SIZE_MAX;

// Inline room of the two lists: formats with up to six directives (the
// seventh entry is the sentinel) and seven arguments need no heap.
constexpr size_t INLINE_DIRECTIVES = 7;
constexpr size_t INLINE_ARGUMENTS = 7;

// At and above this many bytes the rebuilt one-directive format goes to the
// heap instead of the stack.
constexpr size_t SCRATCH_STACK_LIMIT = 4000;

// Bytes of a rebuilt directive besides its width and precision texts: "%",
// the seven flags, "ll", the conversion and the NUL make 12; one is spare.
constexpr size_t SCRATCH_FIXED_BYTES = 13;

enum {
    FMT_FLAG_THOUSANDS = 1,       // '
    FMT_FLAG_LEFT_ALIGN = 2,      // -
    FMT_FLAG_PLUS_SIGN = 4,       // +
    FMT_FLAG_SPACE_SIGN = 8,      // blank
    FMT_FLAG_ALTERNATE_FORM = 16, // #
    FMT_FLAG_ZERO_FILL = 32,      // 0
    FMT_FLAG_LOCALE_DIGITS = 64,  // I
};

struct format_directive {
    const char* text_begin;           // the '%' that starts it
    const char* text_end;             // just past the conversion character
    int flag_bits;                    // FMT_FLAG_ bits
    const char* width_text_begin;     // digits or "*"; null when no width
    const char* width_text_end;
    size_t width_arg;                 // index of a "*" width, else NO_ARG
    const char* precision_text_begin; // "." and digits, or ".*"; null when none
    const char* precision_text_end;
    size_t precision_arg;             // index of a ".*" precision, else NO_ARG
    char conversion_char;             // 'C' stored as 'c', 'S' as 's'
    size_t value_arg;                 // index of the value; NO_ARG for '%'
};

struct directive_list {
    size_t directive_count;           // directives, not counting the sentinel
    format_directive* directives;     // inline_directives until it outgrows them
    size_t longest_width_text;        // longest width as written (1 for "*")
    size_t longest_precision_text;    // longest precision with its '.' (2 for ".*")
    size_t directive_capacity;        // entries the array has room for
    format_directive inline_directives[INLINE_DIRECTIVES];
};

enum value_kind {
    VALUE_NONE = 0,
    VALUE_SIGNED_CHAR,
    VALUE_UNSIGNED_CHAR,
    VALUE_SHORT,
    VALUE_UNSIGNED_SHORT,
    VALUE_INT,
    VALUE_UNSIGNED_INT,
    VALUE_LONG,
    VALUE_UNSIGNED_LONG,
    VALUE_LONG_LONG,
    VALUE_UNSIGNED_LONG_LONG,
    VALUE_DOUBLE,
    VALUE_LONG_DOUBLE,
    VALUE_CHAR,
    VALUE_WIDE_CHAR,
    VALUE_STRING,
    VALUE_WIDE_STRING,
    VALUE_POINTER,
    VALUE_STORE_SIGNED_CHAR,
    VALUE_STORE_SHORT,
    VALUE_STORE_INT,
    VALUE_STORE_LONG,
    VALUE_STORE_LONG_LONG,
};

struct format_argument {
    value_kind kind;
    union {
        signed char a_signed_char;
        unsigned char a_unsigned_char;
        short a_short;
        unsigned short a_unsigned_short;
        int a_int;
        unsigned int a_unsigned_int;
        long a_long;
        unsigned long a_unsigned_long;
        long long a_long_long;
        unsigned long long a_unsigned_long_long;
        double a_double;
        long double a_long_double;
        int a_char;
        wint_t a_wide_char;
        const char* a_string;
        const wchar_t* a_wide_string;
        void* a_pointer;
        signed char* a_store_signed_char;
        short* a_store_short;
        int* a_store_int;
        long* a_store_long;
        long long* a_store_long_long;
    } value;
};

struct argument_list {
    size_t argument_count;            // one more than the highest index used
    format_argument* arguments;       // inline_arguments until it outgrows them
    size_t argument_capacity;         // entries the array has room for
    format_argument inline_arguments[INLINE_ARGUMENTS];
};

// The engine: a new heap string with its length in *OUT_LENGTH.
// Returns null with errno set on failure, having freed all it allocated.
char* format_engine_va(size_t* out_length, const char* format, va_list args);

// Splits FORMAT into DIRS and registers the argument kinds in ARGS; both are
// initialised here.  Returns 0, or -1 with errno EINVAL or ENOMEM and the
// lists' heap arrays already freed.
int parse_format_directives(const char* format, directive_list* dirs, argument_list* args);

// Reads every registered argument from ARGS (consumed) in index order.
// Returns 0, or -1 when an index below the highest is never referenced.
int fetch_format_arguments(va_list args, argument_list* list);

// Frees the heap arrays that parsed lists may hold; cannot fail.
void release_format_lists(directive_list* dirs, argument_list* args);

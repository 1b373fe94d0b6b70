// SPDX-License-Identifier: MIT
// The formatting engine: parse, fetch, then assemble one directive at a time.
#include "support/format_engine.h"
#include "support/format_engine_internals.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

// Multiplies A by B into *RESULT; false when the product overflows size_t.
static bool checked_mul(size_t a, size_t b, size_t* result) {
    // The builtin stores the wrapped product even when it reports an overflow, so after a false
    // result *RESULT must be replaced or ignored. Both factors are passed by value, which lets a
    // caller use one variable as factor and result.
    return !__builtin_mul_overflow(a, b, result);
}

static bool checked_add(size_t a, size_t b, size_t* result) {
    return !__builtin_add_overflow(a, b, result);
}

// Pointing each list back at its inline room after the free makes a second call harmless.
// Comparing the pointer with the inline array is what tells a heap block from room that must not
// be freed.
void release_format_lists(directive_list* dirs, argument_list* args) {
    if (dirs->directives != dirs->inline_directives)
        free(dirs->directives);
    dirs->directives = dirs->inline_directives;
    if (args->arguments != args->inline_arguments)
        free(args->arguments);
    args->arguments = args->inline_arguments;
}

// Moves ARRAY (inline room or a heap block of OLD_COUNT records) into a heap
// block of NEW_COUNT records.  Returns null with ENOMEM, ARRAY unchanged.
static void* grow_array(void* array, const void* inline_room, size_t old_count,
                        size_t new_count, size_t record_size) {
    size_t bytes;
    // Without this check a wrapped product would yield a small block that is then indexed as if it
    // held NEW_COUNT records.
    if (!checked_mul(new_count, record_size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    // The inline room did not come from malloc, so realloc may be applied only once the array has
    // moved to the heap. The first move copies the records by hand; later ones leave the copying
    // to realloc, which keeps the old block when it fails.
    if (array != inline_room)
        return realloc(array, bytes);
    void* block = malloc(bytes);
    if (block)
        memcpy(block, inline_room, old_count * record_size);
    return block;
}

// Gives ARGS room for entry INDEX: twice the capacity, or INDEX + 1 if that
// is more.  Returns 0, or -1 with ENOMEM.
static int grow_arguments(argument_list* args, size_t index) {
    // The doubled capacity saturates at SIZE_MAX instead of wrapping; the multiplication in
    // grow_array then turns such a size into ENOMEM. Doubling keeps the total copying small when
    // arguments arrive one by one.
    size_t doubled = args->argument_capacity <= SIZE_MAX / 2 ? args->argument_capacity * 2 : SIZE_MAX;
    size_t wanted = index + 1;  // index < NO_ARG, so no wrap
    size_t capacity = doubled > wanted ? doubled : wanted;
    void* grown = grow_array(args->arguments, args->inline_arguments, args->argument_count,
                             capacity, sizeof(format_argument));
    if (!grown) {
        errno = ENOMEM;
        return -1;
    }
    args->arguments = static_cast<format_argument*>(grown);
    args->argument_capacity = capacity;
    return 0;
}

// Records that argument INDEX is read as KIND.  Returns 0, or -1 with
// EINVAL for a kind conflict or ENOMEM.
static inline int register_argument(argument_list* args, size_t index, value_kind kind) {
    if (index >= args->argument_count) {
        if (index >= args->argument_capacity && grow_arguments(args, index) < 0)
            return -1;
        // Argument numbers may arrive in any order, so the entries skipped on the way to INDEX are
        // marked as not yet used. For "%3$d" alone, entries 0 and 1 stay VALUE_NONE and
        // fetch_format_arguments rejects the format, because the types to step over are unknown.
        while (args->argument_count <= index)
            args->arguments[args->argument_count++].kind = VALUE_NONE;
    }
    // One argument may serve several directives as long as all read it as the same kind: "%1$d
    // %1$d" passes, while "%1$d %1$u" fails because VALUE_INT and VALUE_UNSIGNED_INT differ. The
    // pointer is taken after any growth, which can move the array.
    format_argument* arg = &args->arguments[index];
    if (arg->kind == VALUE_NONE)
        arg->kind = kind;
    else if (arg->kind != kind) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// Reads a decimal argument number at *P followed by '$'.  On a match stores
// the index in *INDEX, moves *P past the '$' and returns 1; returns 0 when
// there is no "digits$" (nothing consumed), -1 for 0 or an overflowing number.
static inline int read_argument_number(const char** p, size_t* index) {
    const char* q = *p;
    if (*q < '0' || *q > '9')
        return 0;
    // An overflowing number sticks at SIZE_MAX: from there a further digit either overflows again
    // or adds 0. The scan still runs to the end of the digits, since only the character after them
    // tells an argument number from a width.
    size_t n = 0;
    for (; *q >= '0' && *q <= '9'; q++) {
        size_t digit = static_cast<size_t>(*q - '0');
        if (!checked_mul(n, 10, &n))
            n = SIZE_MAX;
        if (!checked_add(n, digit, &n))
            n = SIZE_MAX;
    }
    if (*q != '$')
        return 0;
    // Numbers in the format count from 1 and indexes from 0, so "12$" gives index 11 and "0$" has
    // no index to give.
    if (n == 0 || n == SIZE_MAX)
        return -1;
    *index = n - 1;
    *p = q + 1;
    return 1;
}

// Takes the next index from the sequential counter; -1 when it is exhausted.
static int next_sequential(size_t* counter, size_t* index) {
    // Refusing SIZE_MAX keeps the increment from wrapping to 0, which would hand out the first
    // argument a second time.
    if (*counter == SIZE_MAX)
        return -1;
    *index = (*counter)++;
    return 0;
}

static value_kind integer_kind(size_t size_bits, bool is_signed) {
    // The tests run from the largest size down, so a long modifier wins over a short one in a
    // mixed run: "hl" gives 1 + 8 = 9 and is read as long. Bit 2 is tested before bit 1 because
    // "hh" sets both.
    if (size_bits >= 16 || (size_bits & 4))
        return is_signed ? VALUE_LONG_LONG : VALUE_UNSIGNED_LONG_LONG;
    if (size_bits >= 8)
        return is_signed ? VALUE_LONG : VALUE_UNSIGNED_LONG;
    if (size_bits & 2)
        return is_signed ? VALUE_SIGNED_CHAR : VALUE_UNSIGNED_CHAR;
    if (size_bits & 1)
        return is_signed ? VALUE_SHORT : VALUE_UNSIGNED_SHORT;
    return is_signed ? VALUE_INT : VALUE_UNSIGNED_INT;
}

static value_kind store_kind(size_t size_bits) {
    // The pointer's target is chosen by the same size rules as a signed integer, so "%hhn" stores
    // through a signed char pointer and a plain "%n" through an int pointer.
    switch (integer_kind(size_bits, true)) {
    case VALUE_LONG_LONG: return VALUE_STORE_LONG_LONG;
    case VALUE_LONG: return VALUE_STORE_LONG;
    case VALUE_SIGNED_CHAR: return VALUE_STORE_SIGNED_CHAR;
    case VALUE_SHORT: return VALUE_STORE_SHORT;
    default: return VALUE_STORE_INT;
    }
}

// The kind of the value for conversion *CONVERSION (normalised in place);
// VALUE_NONE for '%', and false for a character outside the table.
static bool conversion_kind(char* conversion, size_t size_bits, value_kind* kind) {
    switch (*conversion) {
    case 'd': case 'i':
        *kind = integer_kind(size_bits, true);
        return true;
    case 'o': case 'u': case 'x': case 'X':
        *kind = integer_kind(size_bits, false);
        return true;
    // Only "L", "ll" or an equally large modifier selects long double. A single "l" adds 8, which
    // leaves "%lf" an ordinary double.
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        *kind = size_bits >= 16 || (size_bits & 4) ? VALUE_LONG_DOUBLE : VALUE_DOUBLE;
        return true;
    case 'c':
        *kind = size_bits >= 8 ? VALUE_WIDE_CHAR : VALUE_CHAR;
        return true;
    // "C" is handled as "lc", and "S" below as "ls". With the letter normalised, rebuild_directive
    // adds the "l" from the kind, and append_directive needs to test just the lower-case letters
    // when it picks an error number.
    case 'C':
        *conversion = 'c';
        *kind = VALUE_WIDE_CHAR;
        return true;
    case 's':
        *kind = size_bits >= 8 ? VALUE_WIDE_STRING : VALUE_STRING;
        return true;
    case 'S':
        *conversion = 's';
        *kind = VALUE_WIDE_STRING;
        return true;
    case 'p':
        *kind = VALUE_POINTER;
        return true;
    case 'n':
        *kind = store_kind(size_bits);
        return true;
    case '%':
        *kind = VALUE_NONE;
        return true;
    // The terminating null lands here too, so a format that ends in the middle of a directive is
    // rejected before the parser steps past its end.
    default:
        return false;
    }
}

// The result 0 ends the flag loop in parse_one_directive. Since '0' counts as a flag, a width that
// follows can begin only with 1 to 9.
static int flag_bit(char c) {
    switch (c) {
    case '\'': return FMT_FLAG_THOUSANDS;
    case '-': return FMT_FLAG_LEFT_ALIGN;
    case '+': return FMT_FLAG_PLUS_SIGN;
    case ' ': return FMT_FLAG_SPACE_SIGN;
    case '#': return FMT_FLAG_ALTERNATE_FORM;
    case '0': return FMT_FLAG_ZERO_FILL;
    case 'I': return FMT_FLAG_LOCALE_DIGITS;
    default: return 0;
    }
}

// Reads the argument of a "*" or ".*" at *P: "N$" or the sequential counter.
// Returns 0, or -1 with errno set.
static int read_star_argument(const char** p, size_t* counter, size_t* index,
                              argument_list* args) {
    // The sequential counter moves only when no "N$" was given. The value is registered as int
    // whatever the directive converts, because that is the type printf takes for a width or
    // precision.
    int positional = read_argument_number(p, index);
    if (positional < 0 || (positional == 0 && next_sequential(counter, index) < 0)) {
        errno = EINVAL;
        return -1;
    }
    return register_argument(args, *index, VALUE_INT);
}

// Parses the directive at P (its '%') into D.  Returns the character after
// it, or null with errno set.
static const char* parse_one_directive(const char* p, format_directive* d, size_t* counter,
                                       directive_list* dirs, argument_list* args) {
    // The text_begin and text_end of neighbouring directives also delimit the literal text between
    // them, which format_engine_va copies without a list of its own.
    d->text_begin = p;
    d->flag_bits = 0;
    d->width_text_begin = d->width_text_end = nullptr;
    d->precision_text_begin = d->precision_text_end = nullptr;
    d->width_arg = d->precision_arg = d->value_arg = NO_ARG;
    p++;

    size_t position = NO_ARG;
    // The digits are tried as an argument number first. In "%5$d" they select index 4; in "%5d"
    // the missing '$' leaves P where it was, and the same digit is read again below as a width.
    int positional = read_argument_number(&p, &position);
    if (positional < 0) {
        errno = EINVAL;
        return nullptr;
    }

    for (int bit; (bit = flag_bit(*p)) != 0; p++)
        d->flag_bits |= bit;

    if (*p == '*') {
        // The recorded text is the bare "*", and a following "N$" is left out of it. The rebuilt
        // directive therefore takes its stars in sequence, whatever numbers the format used, and
        // the text length to allow for is 1.
        d->width_text_begin = p;
        d->width_text_end = ++p;
        if (dirs->longest_width_text < 1)
            dirs->longest_width_text = 1;
        if (read_star_argument(&p, counter, &d->width_arg, args) < 0)
            return nullptr;
    } else if (*p >= '1' && *p <= '9') {
        // Width digits are kept as text and not converted, so their value is left to snprintf.
        // Their number has no limit here, which is why the longest run is tracked: it sizes the
        // scratch buffer that rebuild_directive fills.
        d->width_text_begin = p;
        while (*p >= '0' && *p <= '9')
            p++;
        d->width_text_end = p;
        size_t length = static_cast<size_t>(p - d->width_text_begin);
        if (dirs->longest_width_text < length)
            dirs->longest_width_text = length;
    }

    if (*p == '.') {
        // The recorded text includes the dot, so "." alone has length 1, ".25" has 3 and ".*" has
        // 2. A lone dot must be kept because it means precision 0, unlike no precision at all.
        d->precision_text_begin = p++;
        if (*p == '*') {
            d->precision_text_end = ++p;
            if (dirs->longest_precision_text < 2)
                dirs->longest_precision_text = 2;
            if (read_star_argument(&p, counter, &d->precision_arg, args) < 0)
                return nullptr;
        } else {
            while (*p >= '0' && *p <= '9')
                p++;
            d->precision_text_end = p;
            size_t length = static_cast<size_t>(p - d->precision_text_begin);
            if (dirs->longest_precision_text < length)
                dirs->longest_precision_text = length;
        }
    }

    // size_t so that no run of modifiers, however long, can wrap.
    size_t size_bits = 0;
    // The first "h" sets bit 0; a second one finds it set and adds bit 1, giving 3, and more leave
    // it at 3. Each "l", "z" or "t" adds 8, so "ll" reaches the 16 that integer_kind reads as long
    // long.
    for (;; p++) {
        char c = *p;
        if (c == 'h')
            size_bits |= static_cast<size_t>(1) << (size_bits & 1);
        else if (c == 'L')
            size_bits |= 4;
        else if (c == 'j' && sizeof(intmax_t) > sizeof(long))
            size_bits += 16;  // intmax_t is long long where long is 32 bits
        else if (c == 'l' || c == 'j' || c == 'z' || c == 'Z' || c == 't')
            size_bits += 8;
        else
            break;
    }

    // The letter is copied because conversion_kind may rewrite it, and the format string itself is
    // read-only.
    char conversion = *p;
    value_kind kind;
    if (!conversion_kind(&conversion, size_bits, &kind)) {
        errno = EINVAL;
        return nullptr;
    }
    p++;

    // The value takes its sequential index after the width and precision have taken theirs, which
    // is printf's order: "%*.*f" gives index 0 to the width, 1 to the precision and 2 to the
    // value. "%%" takes none, so its value_arg stays NO_ARG.
    if (kind != VALUE_NONE) {
        if (positional == 0 && next_sequential(counter, &position) < 0) {
            errno = EINVAL;
            return nullptr;
        }
        d->value_arg = position;
        if (register_argument(args, position, kind) < 0)
            return nullptr;
    }
    d->conversion_char = conversion;
    d->text_end = p;
    return p;
}

// On success the caller must pass both lists to release_format_lists; on failure they have already
// been released here. The lists start on inline room inside the structures, so a short format
// needs no heap block.
int parse_format_directives(const char* format, directive_list* dirs, argument_list* args) {
    dirs->directive_count = 0;
    dirs->directives = dirs->inline_directives;
    dirs->directive_capacity = INLINE_DIRECTIVES;
    dirs->longest_width_text = 0;
    dirs->longest_precision_text = 0;
    args->argument_count = 0;
    args->arguments = args->inline_arguments;
    args->argument_capacity = INLINE_ARGUMENTS;

    size_t counter = 0;
    const char* p = format;
    for (;;) {
        // A directive often follows another or ends the format: no call then.
        if (*p != '%' && *p != '\0')
            p = strchrnul(p + 1, '%');
        if (*p == '\0')
            break;
        // The directive is written straight into the free entry and counted only once it has
        // parsed, so a failure leaves no half-filled record among the counted ones.
        p = parse_one_directive(p, &dirs->directives[dirs->directive_count], &counter, dirs, args);
        if (!p) {
            release_format_lists(dirs, args);
            return -1;
        }
        // The array always keeps one free entry for the sentinel.
        if (++dirs->directive_count == dirs->directive_capacity) {
            size_t capacity;
            void* grown = nullptr;
            if (checked_mul(dirs->directive_capacity, 2, &capacity))
                grown = grow_array(dirs->directives, dirs->inline_directives, dirs->directive_count,
                                   capacity, sizeof(format_directive));
            if (!grown) {
                release_format_lists(dirs, args);
                errno = ENOMEM;
                return -1;
            }
            dirs->directives = static_cast<format_directive*>(grown);
            dirs->directive_capacity = capacity;
        }
    }
    // The sentinel's text_begin is the end of the format, which lets the text after the last
    // directive be measured like the text before any other. Its remaining fields are not set and
    // must not be read.
    dirs->directives[dirs->directive_count].text_begin = p;
    return 0;
}

int fetch_format_arguments(va_list args, argument_list* list) {
    // A va_list can only be walked forwards, and each step needs the right type, so the values are
    // read in index order, not in the order the directives use them. An unused number in between
    // stops the walk with -1; errno is left to the caller.
    for (size_t i = 0; i < list->argument_count; i++) {
        format_argument* a = &list->arguments[i];
        switch (a->kind) {
        case VALUE_NONE: return -1;
        // Types narrower than int arrive promoted to int, so they are read as int and cut down
        // here. With an 8-bit char, "%hhd" given 300 keeps 300 - 256 = 44.
        case VALUE_SIGNED_CHAR: a->value.a_signed_char = static_cast<signed char>(va_arg(args, int)); break;
        case VALUE_UNSIGNED_CHAR: a->value.a_unsigned_char = static_cast<unsigned char>(va_arg(args, int)); break;
        case VALUE_SHORT: a->value.a_short = static_cast<short>(va_arg(args, int)); break;
        case VALUE_UNSIGNED_SHORT: a->value.a_unsigned_short = static_cast<unsigned short>(va_arg(args, int)); break;
        case VALUE_INT: a->value.a_int = va_arg(args, int); break;
        case VALUE_UNSIGNED_INT: a->value.a_unsigned_int = va_arg(args, unsigned int); break;
        case VALUE_LONG: a->value.a_long = va_arg(args, long); break;
        case VALUE_UNSIGNED_LONG: a->value.a_unsigned_long = va_arg(args, unsigned long); break;
        case VALUE_LONG_LONG: a->value.a_long_long = va_arg(args, long long); break;
        case VALUE_UNSIGNED_LONG_LONG: a->value.a_unsigned_long_long = va_arg(args, unsigned long long); break;
        case VALUE_DOUBLE: a->value.a_double = va_arg(args, double); break;
        case VALUE_LONG_DOUBLE: a->value.a_long_double = va_arg(args, long double); break;
        case VALUE_CHAR: a->value.a_char = va_arg(args, int); break;
        case VALUE_WIDE_CHAR: a->value.a_wide_char = va_arg(args, wint_t); break;
        case VALUE_STRING: {
            const char* s = va_arg(args, const char*);
            // A null string is replaced before formatting, so width and precision apply to the
            // replacement as to any other text: "%.3s" prints "(NU".
            a->value.a_string = s ? s : "(NULL)";
            break;
        }
        case VALUE_WIDE_STRING: {
            const wchar_t* s = va_arg(args, const wchar_t*);
            a->value.a_wide_string = s ? s : L"(NULL)";
            break;
        }
        case VALUE_POINTER: a->value.a_pointer = va_arg(args, void*); break;
        case VALUE_STORE_SIGNED_CHAR: a->value.a_store_signed_char = va_arg(args, signed char*); break;
        case VALUE_STORE_SHORT: a->value.a_store_short = va_arg(args, short*); break;
        case VALUE_STORE_INT: a->value.a_store_int = va_arg(args, int*); break;
        case VALUE_STORE_LONG: a->value.a_store_long = va_arg(args, long*); break;
        case VALUE_STORE_LONG_LONG: a->value.a_store_long_long = va_arg(args, long long*); break;
        }
    }
    return 0;
}

// The growing result block.
struct result_buffer {
    // The pointer is null exactly while allocated is 0. The length excludes the terminator and
    // does not exceed allocated, which append_bytes relies on when it subtracts the two.
    char* data;
    size_t allocated;
    size_t length;
};

// Gives the block room for NEED bytes, NEED above its size: 12 at first,
// then at least doubling.  Returns false with ENOMEM, the block unchanged.
static bool grow_result(result_buffer* r, size_t need) {
    size_t grown = 12;
    if (r->allocated != 0 && !checked_mul(r->allocated, 2, &grown)) {
        errno = ENOMEM;
        return false;
    }
    // Doubling alone may not suffice for one long piece: a 12-byte block that needs 20 bytes grows
    // to 24, but one that needs 40 grows straight to 40.
    if (need > grown)
        grown = need;
    char* block = static_cast<char*>(r->data ? realloc(r->data, grown) : malloc(grown));
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    r->data = block;
    r->allocated = grown;
    return true;
}

// Most calls find the room there already; only growth costs a call.
static inline bool ensure_room(result_buffer* r, size_t need) {
    return need <= r->allocated || grow_result(r, need);
}

static inline bool append_bytes(result_buffer* r, const char* bytes, size_t size) {
    // Comparing with the free room avoids forming a sum that could wrap; the sum is computed, with
    // a check, only when the block has to grow.
    if (size > r->allocated - r->length) {
        size_t need;
        if (!checked_add(r->length, size, &need)) {
            errno = ENOMEM;
            return false;
        }
        if (!grow_result(r, need))
            return false;
    }
    memcpy(r->data + r->length, bytes, size);
    r->length += size;
    return true;
}

// Writes "%", the flags in libc's order, width and precision as written, the
// size modifier of KIND and the conversion into SCRATCH.
static void rebuild_directive(char* scratch, const format_directive* d, value_kind kind) {
    static const struct { int bit; char c; } flag_order[] = {
        {FMT_FLAG_THOUSANDS, '\''}, {FMT_FLAG_LEFT_ALIGN, '-'}, {FMT_FLAG_PLUS_SIGN, '+'},
        {FMT_FLAG_SPACE_SIGN, ' '}, {FMT_FLAG_ALTERNATE_FORM, '#'}, {FMT_FLAG_LOCALE_DIGITS, 'I'},
        {FMT_FLAG_ZERO_FILL, '0'},
    };
    // SCRATCH has no size parameter: the caller must have sized it for the longest width and
    // precision text in the format, plus the fixed part for the percent sign, flags, modifier,
    // conversion and terminator.
    char* q = scratch;
    *q++ = '%';
    // Most directives have no flags; stop as soon as none are left.
    int bits = d->flag_bits;
    for (const auto* f = flag_order; bits != 0 && f != std::end(flag_order); f++)
        if (bits & f->bit) {
            *q++ = f->c;
            bits &= ~f->bit;
        }
    if (d->width_text_begin) {
        size_t n = static_cast<size_t>(d->width_text_end - d->width_text_begin);
        memcpy(q, d->width_text_begin, n);
        q += n;
    }
    if (d->precision_text_begin) {
        size_t n = static_cast<size_t>(d->precision_text_end - d->precision_text_begin);
        memcpy(q, d->precision_text_begin, n);
        q += n;
    }
    // The modifier comes from the kind, not from the text, so "%zd" on a platform where that means
    // long is rebuilt as "%ld". Kinds narrower than int get none: their values were cut down when
    // fetched and are passed on as int.
    switch (kind) {
    case VALUE_LONG: case VALUE_UNSIGNED_LONG: case VALUE_WIDE_CHAR: case VALUE_WIDE_STRING:
        *q++ = 'l';
        break;
    case VALUE_LONG_LONG: case VALUE_UNSIGNED_LONG_LONG:
        *q++ = 'l';
        *q++ = 'l';
        break;
    case VALUE_LONG_DOUBLE:
        *q++ = 'L';
        break;
    default:
        break;
    }
    *q++ = d->conversion_char;
    *q = '\0';
}

// snprintf with the STAR_COUNT leading "*" values in STARS, then VALUE.
template <typename T>
static int format_one(char* buffer, size_t room, const char* scratch, const int* stars,
                      int star_count, T value) {
    // A single star may be the width or the precision; SCRATCH says which, so only the count
    // matters here. T must match the rebuilt modifier and conversion exactly, because snprintf
    // reads the value by what SCRATCH says.
    switch (star_count) {
    case 0: return snprintf(buffer, room, scratch, value);
    case 1: return snprintf(buffer, room, scratch, stars[0], value);
    default: return snprintf(buffer, room, scratch, stars[0], stars[1], value);
    }
}

static int format_argument_value(char* buffer, size_t room, const char* scratch, const int* stars,
                                 int star_count, const format_argument* a) {
    switch (a->kind) {
    case VALUE_SIGNED_CHAR: return format_one(buffer, room, scratch, stars, star_count, static_cast<int>(a->value.a_signed_char));
    case VALUE_UNSIGNED_CHAR: return format_one(buffer, room, scratch, stars, star_count, static_cast<int>(a->value.a_unsigned_char));
    case VALUE_SHORT: return format_one(buffer, room, scratch, stars, star_count, static_cast<int>(a->value.a_short));
    case VALUE_UNSIGNED_SHORT: return format_one(buffer, room, scratch, stars, star_count, static_cast<int>(a->value.a_unsigned_short));
    case VALUE_INT: return format_one(buffer, room, scratch, stars, star_count, a->value.a_int);
    case VALUE_UNSIGNED_INT: return format_one(buffer, room, scratch, stars, star_count, a->value.a_unsigned_int);
    case VALUE_LONG: return format_one(buffer, room, scratch, stars, star_count, a->value.a_long);
    case VALUE_UNSIGNED_LONG: return format_one(buffer, room, scratch, stars, star_count, a->value.a_unsigned_long);
    case VALUE_LONG_LONG: return format_one(buffer, room, scratch, stars, star_count, a->value.a_long_long);
    case VALUE_UNSIGNED_LONG_LONG: return format_one(buffer, room, scratch, stars, star_count, a->value.a_unsigned_long_long);
    case VALUE_DOUBLE: return format_one(buffer, room, scratch, stars, star_count, a->value.a_double);
    case VALUE_LONG_DOUBLE: return format_one(buffer, room, scratch, stars, star_count, a->value.a_long_double);
    case VALUE_CHAR: return format_one(buffer, room, scratch, stars, star_count, a->value.a_char);
    case VALUE_WIDE_CHAR: return format_one(buffer, room, scratch, stars, star_count, a->value.a_wide_char);
    case VALUE_STRING: return format_one(buffer, room, scratch, stars, star_count, a->value.a_string);
    case VALUE_WIDE_STRING: return format_one(buffer, room, scratch, stars, star_count, a->value.a_wide_string);
    // Only VALUE_POINTER is left for this case: append_directive deals with "%%" and "n" before it
    // formats anything, and fetching fails on an entry of kind VALUE_NONE.
    default: return format_one(buffer, room, scratch, stars, star_count, a->value.a_pointer);
    }
}

// Stores LENGTH through the pointer of an "n" directive.
static void store_length(const format_argument* a, size_t length) {
    // A length too large for the target is narrowed by the cast, with no error reported.
    switch (a->kind) {
    case VALUE_STORE_SIGNED_CHAR: *a->value.a_store_signed_char = static_cast<signed char>(length); break;
    case VALUE_STORE_SHORT: *a->value.a_store_short = static_cast<short>(length); break;
    case VALUE_STORE_LONG: *a->value.a_store_long = static_cast<long>(length); break;
    case VALUE_STORE_LONG_LONG: *a->value.a_store_long_long = static_cast<long long>(length); break;
    default: *a->value.a_store_int = static_cast<int>(length); break;
    }
}

// Appends the output of directive D.  Returns false with errno set.
static bool append_directive(result_buffer* r, const format_directive* d,
                             const argument_list* args, char* scratch) {
    // This test must come before the lookup below, since a "%%" directive has NO_ARG as its value
    // index. Flags and width written between the two percent signs have no effect on the output.
    if (d->conversion_char == '%')
        return append_bytes(r, "%", 1);
    const format_argument* value = &args->arguments[d->value_arg];
    if (d->conversion_char == 'n') {
        // The length so far counts literals and earlier directives alike: in "ab%n" the stored
        // value is 2. Nothing is appended.
        store_length(value, r->length);
        return true;
    }

    rebuild_directive(scratch, d, value->kind);
    int stars[2];
    int star_count = 0;
    // Width goes before precision because snprintf takes them in that order. Negative values are
    // passed on unchanged, and snprintf gives them their usual meaning: left alignment for a
    // width, no precision for a precision.
    if (d->width_arg != NO_ARG)
        stars[star_count++] = args->arguments[d->width_arg].value.a_int;
    if (d->precision_arg != NO_ARG)
        stars[star_count++] = args->arguments[d->precision_arg].value.a_int;

    size_t need;
    // Two bytes are the least room with which the test below can accept even an empty result, as 0
    // + 1 < 2.
    if (!checked_add(r->length, 2, &need) || !ensure_room(r, need))
        return false;
    r->data[r->length] = '\0';
    int saved_errno = errno;
    for (;;) {
        // Clearing errno shows whether snprintf sets one of its own when it fails; if not, a
        // fallback is chosen below. The saved value is put back once the output fits.
        errno = 0;
        size_t room = r->allocated - r->length;
        // The produced length comes back as an int, so a larger room would be of no use, and
        // snprintf may refuse a size above INT_MAX.
        if (room > INT_MAX)
            room = INT_MAX;
        int count = format_argument_value(r->data + r->length, room, scratch, stars, star_count, value);
        if (count < 0) {
            if (errno == 0)
                errno = d->conversion_char == 'c' || d->conversion_char == 's' ? EILSEQ : EINVAL;
            return false;
        }
        size_t produced = static_cast<size_t>(count);
        // Output is accepted only with a byte to spare beyond its terminator. Otherwise the block
        // grows and the directive is formatted again: 20 characters into an empty 12-byte block
        // fail as 21 < 12, the block grows to 24 for a need of 22, and the second try passes.
        if (produced + 1 < room) {
            errno = saved_errno;
            r->length += produced;
            return true;
        }
        // The room is already at its cap, so growing the block could not make the next attempt
        // succeed.
        if (room == INT_MAX) {
            errno = EOVERFLOW;
            return false;
        }
        // room < INT_MAX here, so the sum cannot wrap, and it exceeds the
        // block: growth takes the larger of it and twice the block.
        if (!grow_result(r, r->length + produced + 2))
            return false;
    }
}

char* format_engine_va(size_t* out_length, const char* format, va_list args) {
    // Success leaves errno as the caller had it, whatever the allocator did.
    int caller_errno = errno;
    directive_list dirs;
    argument_list arg_list;
    if (parse_format_directives(format, &dirs, &arg_list) < 0)
        return nullptr;
    // All values are read before any output is built, because a directive may refer to an argument
    // further along than the ones after it.
    if (fetch_format_arguments(args, &arg_list) < 0) {
        release_format_lists(&dirs, &arg_list);
        errno = EINVAL;
        return nullptr;
    }

    size_t scratch_size;
    // One scratch buffer serves every directive in turn, so it is sized once from the longest
    // width text and the longest precision text, even if they belong to different directives.
    if (!checked_add(SCRATCH_FIXED_BYTES, dirs.longest_width_text, &scratch_size) ||
        !checked_add(scratch_size, dirs.longest_precision_text, &scratch_size)) {
        release_format_lists(&dirs, &arg_list);
        errno = ENOMEM;
        return nullptr;
    }
    char stack_scratch[SCRATCH_STACK_LIMIT];
    char* scratch = stack_scratch;
    if (scratch_size >= SCRATCH_STACK_LIMIT) {
        scratch = static_cast<char*>(malloc(scratch_size));
        if (!scratch) {
            release_format_lists(&dirs, &arg_list);
            errno = ENOMEM;
            return nullptr;
        }
    }

    result_buffer r = {nullptr, 0, 0};
    bool ok = true;
    const char* literal = format;
    // The loop runs one past the last directive so that the sentinel supplies the closing literal.
    // For "a%db", round 0 appends "a" and the number and moves LITERAL to "b"; round 1 finds the
    // sentinel at the end and appends "b".
    for (size_t i = 0; ok && i <= dirs.directive_count; i++) {
        const format_directive* d = &dirs.directives[i];
        size_t literal_size = static_cast<size_t>(d->text_begin - literal);
        if (literal_size > 0)
            ok = append_bytes(&r, literal, literal_size);
        if (ok && i < dirs.directive_count) {
            ok = append_directive(&r, d, &arg_list, scratch);
            literal = d->text_end;
        }
    }
    if (ok) {
        // An empty format reaches this point with no block at all. The room asked for here gives
        // it one, so the result is an empty string and null remains the sign of failure.
        ok = ensure_room(&r, r.length + 1);  // length never reaches SIZE_MAX
        if (ok) {
            r.data[r.length] = '\0';
            if (r.allocated > r.length + 1) {
                // A failed shrink keeps the larger block.
                char* shrunk = static_cast<char*>(realloc(r.data, r.length + 1));
                if (shrunk)
                    r.data = shrunk;
            }
        }
    }

    // The releases below may change errno, so the cause of a failure is kept aside and put back
    // after them.
    int failure_errno = errno;
    if (scratch != stack_scratch)
        free(scratch);
    release_format_lists(&dirs, &arg_list);
    if (!ok) {
        free(r.data);
        errno = failure_errno;
        return nullptr;
    }
    *out_length = r.length;
    errno = caller_errno;
    return r.data;
}

// *OUT is written only on success, so after -1 the caller's pointer still holds what it held
// before. A successful result is a heap block that the caller must free.
int format_alloc_va(char** out, const char* format, va_list args) {
    size_t length;
    char* result = format_engine_va(&length, format, args);
    if (!result)
        return -1;
    // The engine itself can build a string longer than INT_MAX from several pieces, but the int
    // result here could not express its length, so such a string is discarded.
    if (length > INT_MAX) {
        free(result);
        errno = EOVERFLOW;
        return -1;
    }
    *out = result;
    return static_cast<int>(length);
}

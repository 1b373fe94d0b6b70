// SPDX-License-Identifier: MIT
// The binary operators: string, integer, file-time and file-identity
// comparisons.  Integers are only checked for syntax and then compared as
// decimal text, so they may be of any length.
#include "evaluator/evaluator.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "support/quote_slots.h"

// Room for the decimal digits of any 64-bit length and the terminator.
constexpr int LENGTH_TEXT_SIZE = 21;

enum binary_kind {
    STRING_COMPARISON,   // bytes only, no collation
    INTEGER_COMPARISON,  // decimal texts, or "-l" lengths
    NEWER_THAN,
    OLDER_THAN,
    SAME_FILE,
};

struct binary_operator {
    const char* word;
    binary_kind kind;
    // The answer of a string or integer comparison, by the order of the
    // left operand to the right one.
    bool if_below, if_equal, if_above;
};

static const binary_operator BINARY_OPERATORS[] = {
    {"=", STRING_COMPARISON, false, true, false},
    {"!=", STRING_COMPARISON, true, false, true},
    {"==", STRING_COMPARISON, false, true, false},
    {"-nt", NEWER_THAN, false, false, false},
    {"-ot", OLDER_THAN, false, false, false},
    {"-ef", SAME_FILE, false, false, false},
    {"-eq", INTEGER_COMPARISON, false, true, false},
    {"-ne", INTEGER_COMPARISON, true, false, true},
    {"-lt", INTEGER_COMPARISON, true, false, false},
    {"-le", INTEGER_COMPARISON, true, true, false},
    {"-gt", INTEGER_COMPARISON, false, false, true},
    {"-ge", INTEGER_COMPARISON, false, true, true},
};

// The operator that WORD names, or null.
static const binary_operator* find_binary_operator(const char* word) {
    for (const binary_operator& op : BINARY_OPERATORS)
        if (word_is(word, op.word))
            return &op;
    return nullptr;
}

bool is_binary_operator_word(const char* word) {
    return find_binary_operator(word) != nullptr;
}

static bool is_digit_byte(char c) {
    return c >= '0' && c <= '9';
}

const char* validate_integer_word(const char* word) {
    const char* p = word;
    while (isblank((unsigned char)*p))
        p++;
    const char* text = p;
    if (*p == '+')
        text = ++p;
    else if (*p == '-')
        p++;
    if (!is_digit_byte(*p))
        raise_syntax_error(EVAL_MESSAGE("invalid integer %s"), quote_operand(word));
    while (is_digit_byte(*p))
        p++;
    while (isblank((unsigned char)*p))
        p++;
    if (*p != '\0')
        raise_syntax_error(EVAL_MESSAGE("invalid integer %s"), quote_operand(word));
    return text;
}

static const char* skip_zeros(const char* p) {
    while (*p == '0')
        p++;
    return p;
}

static size_t count_digits(const char* p) {
    size_t n = 0;
    while (is_digit_byte(p[n]))
        n++;
    return n;
}

// Compares two magnitudes written without sign or leading zeros.
static int compare_magnitudes(const char* a, const char* b) {
    while (*a == *b && is_digit_byte(*a)) {
        a++;
        b++;
    }
    size_t la = count_digits(a);
    size_t lb = count_digits(b);
    if (la != lb)
        return la < lb ? -1 : 1;
    if (la == 0)
        return 0;
    return (unsigned char)*a - (unsigned char)*b;
}

int compare_decimal_strings(const char* a, const char* b) {
    bool a_negative = *a == '-';
    bool b_negative = *b == '-';
    if (a_negative && !b_negative) {
        a = skip_zeros(a + 1);
        if (is_digit_byte(*a))
            return -1;
        return is_digit_byte(*skip_zeros(b)) ? -1 : 0;
    }
    if (b_negative && !a_negative) {
        b = skip_zeros(b + 1);
        if (is_digit_byte(*b))
            return 1;
        return is_digit_byte(*skip_zeros(a)) ? 1 : 0;
    }
    if (!a_negative)
        return compare_magnitudes(skip_zeros(a), skip_zeros(b));
    return compare_magnitudes(skip_zeros(b + 1), skip_zeros(a + 1));
}

// Writes VALUE in decimal at the end of BUFFER (LENGTH_TEXT_SIZE bytes) and
// returns its first digit; cannot fail.
static char* length_to_decimal(uint64_t value, char* buffer) {
    char* p = buffer + LENGTH_TEXT_SIZE - 1;
    *p = '\0';
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

// The order of the two files' modification times, seconds first and the
// nanoseconds on a tie; a file that cannot be examined is older than any
// that can.  Both files are always examined, left first.
static int compare_modification_times(const char* left, const char* right) {
    struct stat ls, rs;
    bool left_ok = stat(left, &ls) == 0;
    bool right_ok = stat(right, &rs) == 0;
    if (!left_ok || !right_ok)
        return (int)left_ok - (int)right_ok;
    const struct timespec& a = ls.st_mtim;
    const struct timespec& b = rs.st_mtim;
    if (a.tv_sec != b.tv_sec)
        return a.tv_sec < b.tv_sec ? -1 : 1;
    if (a.tv_nsec != b.tv_nsec)
        return a.tv_nsec < b.tv_nsec ? -1 : 1;
    return 0;
}

static bool same_file(const char* left, const char* right) {
    struct stat ls, rs;
    if (stat(left, &ls) != 0 || stat(right, &rs) != 0)
        return false;
    return ls.st_dev == rs.st_dev && ls.st_ino == rs.st_ino;
}

static bool answer_by_order(const binary_operator* op, int order) {
    return order < 0 ? op->if_below : order == 0 ? op->if_equal : op->if_above;
}

// The order of two integer operands, each its text or, with its "-l", the
// length of the word.  The left side is checked first, so it is the one
// named when both are bad.
static int compare_integer_operands(const char* left, bool left_is_length, const char* right,
                                    bool right_is_length) {
    char left_digits[LENGTH_TEXT_SIZE];
    char right_digits[LENGTH_TEXT_SIZE];
    const char* left_text = left_is_length ? length_to_decimal(strlen(left), left_digits)
                                           : validate_integer_word(left);
    const char* right_text = right_is_length ? length_to_decimal(strlen(right), right_digits)
                                             : validate_integer_word(right);
    return compare_decimal_strings(left_text, right_text);
}

bool eval_binary_test(bool left_is_length) {
    const int op_index = eval_cursor + (left_is_length ? 2 : 1);
    const binary_operator* op = find_binary_operator(eval_words[op_index]);
    const char* left = eval_words[op_index - 1];
    int right_index = op_index + 1;
    const bool right_is_length =
        right_index < eval_word_count - 1 && word_is(eval_words[right_index], "-l");
    if (right_is_length)
        right_index++;
    const char* right = eval_words[right_index];
    eval_cursor = right_index + 1;

    const bool any_length = left_is_length || right_is_length;
    switch (op->kind) {
    case STRING_COMPARISON:
        // With a "-l" on either side the string after it is compared, not
        // its length.
        return answer_by_order(op, strcmp(left, right));
    case INTEGER_COMPARISON:
        return answer_by_order(
            op, compare_integer_operands(left, left_is_length, right, right_is_length));
    case NEWER_THAN:
        if (any_length)
            raise_syntax_error(EVAL_MESSAGE("-nt does not accept -l"));
        return compare_modification_times(left, right) > 0;
    case OLDER_THAN:
        if (any_length)
            raise_syntax_error(EVAL_MESSAGE("-ot does not accept -l"));
        return compare_modification_times(left, right) < 0;
    case SAME_FILE:
        if (any_length)
            raise_syntax_error(EVAL_MESSAGE("-ef does not accept -l"));
        return same_file(left, right);
    }
    abort();  // every kind is answered above
}

// SPDX-License-Identifier: MIT
// The binary tests: string, integer, file-time and file-identity
// comparisons.  Integers are only checked for syntax and then compared as
// decimal text, so they may be of any length.
#include "evaluator/evaluator.h"

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include "support/quote_slots.h"

static const char* const BINARY_OPERATOR_WORDS[] = {
    "=", "!=", "==", "-nt", "-ot", "-ef", "-eq", "-ne", "-lt", "-le", "-gt", "-ge",
};

bool is_binary_operator_word(const char* word) {
    for (const char* op : BINARY_OPERATOR_WORDS)
        if (word_is(word, op))
            return true;
    return false;
}

static bool is_digit_byte(char c) {
    return c >= '0' && c <= '9';
}

// No locale puts a digit, a sign or the terminator among the blanks, and
// most integer operands hold nothing else: those bytes are answered here,
// sparing the run the locale's classification table.
static bool is_blank_byte(char c) {
    if (c == '\0' || c == '+' || c == '-' || is_digit_byte(c))
        return false;
    return isblank((unsigned char)c) != 0;
}

const char* validate_integer_word(const char* word) {
    const char* p = word;
    while (is_blank_byte(*p))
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
    while (is_blank_byte(*p))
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

char* length_to_decimal(uint64_t value, char* buffer) {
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

static bool is_integer_operator(const char* op) {
    return op[0] == '-' && (word_is(op + 1, "eq") || word_is(op + 1, "ne") ||
                            word_is(op + 1, "lt") || word_is(op + 1, "le") ||
                            word_is(op + 1, "gt") || word_is(op + 1, "ge"));
}

bool eval_binary_test(bool left_is_length) {
    if (left_is_length)
        eval_cursor++;
    const int op = eval_cursor + 1;
    const char* op_word = eval_words[op];
    const char* left = eval_words[op - 1];
    bool right_is_length = false;
    const char* right = eval_words[op + 1];
    if (op < eval_word_count - 2 && word_is(eval_words[op + 1], "-l")) {
        eval_cursor++;
        right_is_length = true;
        right = eval_words[op + 2];
    }

    if (is_integer_operator(op_word)) {
        char left_digits[LENGTH_TEXT_SIZE];
        char right_digits[LENGTH_TEXT_SIZE];
        // The left side is checked first, so it is the one named when both are bad.
        const char* left_text = left_is_length ? length_to_decimal(strlen(left), left_digits)
                                               : validate_integer_word(left);
        const char* right_text = right_is_length ? length_to_decimal(strlen(right), right_digits)
                                                 : validate_integer_word(right);
        int cmp = compare_decimal_strings(left_text, right_text);
        eval_cursor += 3;
        switch (op_word[1]) {
        case 'e': return cmp == 0;
        case 'n': return cmp != 0;
        case 'l': return op_word[2] == 't' ? cmp < 0 : cmp <= 0;
        default: return op_word[2] == 't' ? cmp > 0 : cmp >= 0;
        }
    }

    eval_cursor += 3;
    if (word_is(op_word, "-nt") || word_is(op_word, "-ot") || word_is(op_word, "-ef")) {
        if (left_is_length || right_is_length) {
            if (word_is(op_word, "-nt"))
                raise_syntax_error(EVAL_MESSAGE("-nt does not accept -l"));
            if (word_is(op_word, "-ot"))
                raise_syntax_error(EVAL_MESSAGE("-ot does not accept -l"));
            raise_syntax_error(EVAL_MESSAGE("-ef does not accept -l"));
        }
        if (word_is(op_word, "-nt"))
            return compare_modification_times(left, right) > 0;
        if (word_is(op_word, "-ot"))
            return compare_modification_times(left, right) < 0;
        return same_file(left, right);
    }

    // "=", "==" and "!=": bytes only, no collation.  With a "-l" on either
    // side the string after it is compared, not its length.
    bool equal = strcmp(left, right) == 0;
    return word_is(op_word, "!=") ? !equal : equal;
}

// SPDX-License-Identifier: MIT
// The expression grammar: fixed rules for groups of one to four words, and a
// recursive descent ("-o" over "-a" over primaries) for everything else.
// Every remaining-word count runs to the end of the whole command line, and
// every primary of a chain is evaluated: there is no short-circuit.
#include "evaluator/evaluator.h"

#include <stdint.h>
#include <sys/resource.h>

#include "support/checked_alloc.h"
#include "support/quote_slots.h"

// A ")" among this many words after the first word of a group closes it.
constexpr int PAREN_LOOKAHEAD_LIMIT = 4;

// Each evaluates the words at the cursor, consumes them and returns the
// truth value; malformed input does not return.
static bool eval_two_words(void);
static bool eval_three_words(void);
static bool eval_or_level(void);
static bool eval_and_level(void);
static bool eval_primary(void);

// Word K counted from the cursor.
static const char* word(int k) {
    return eval_words[eval_cursor + k];
}

static int words_left(void) {
    return eval_word_count - eval_cursor;
}

// True when WORD is '-' and exactly one more byte: the form of a unary operator.
static bool is_two_byte_dash_word(const char* word) {
    return word[0] == '-' && word[1] != '\0' && word[2] == '\0';
}

bool evaluate_word_group(int word_count) {
    switch (word_count) {
    case 1: {
        bool value = word(0)[0] != '\0';
        eval_cursor++;
        return value;
    }
    case 2:
        return eval_two_words();
    case 3:
        return eval_three_words();
    case 4:
        if (word_is(word(0), "!")) {
            advance_to_next_word();
            return !eval_three_words();
        }
        if (word_is(word(0), "(") && word_is(word(3), ")")) {
            eval_cursor++;
            bool value = eval_two_words();
            eval_cursor++;  // the ")" tested above
            return value;
        }
        break;
    default:
        break;
    }
    if (eval_cursor >= eval_word_count)
        report_missing_argument();
    return eval_or_level();
}

static bool eval_two_words(void) {
    if (word_is(word(0), "!")) {
        bool value = word(1)[0] == '\0';
        eval_cursor += 2;
        return value;
    }
    if (is_two_byte_dash_word(word(0)))
        return eval_unary_test();
    report_missing_argument();
}

static bool eval_three_words(void) {
    // The binary reading comes first: "! = x" compares "!" with "x".
    if (is_binary_operator_word(word(1)))
        return eval_binary_test(false);
    if (word_is(word(0), "!")) {
        advance_to_next_word();
        return !eval_two_words();
    }
    if (word_is(word(0), "(") && word_is(word(2), ")")) {
        bool value = word(1)[0] != '\0';
        eval_cursor += 3;
        return value;
    }
    if (word_is(word(1), "-a") || word_is(word(1), "-o"))
        return eval_or_level();
    raise_syntax_error(EVAL_MESSAGE("%s: binary operator expected"), quote_operand(word(1)));
}

static bool eval_or_level(void) {
    bool value = false;
    for (;;) {
        // Evaluated before it is combined, so nothing is skipped.
        bool operand = eval_and_level();
        value = value || operand;
        if (eval_cursor < eval_word_count && word_is(word(0), "-o")) {
            eval_cursor++;
            continue;
        }
        return value;
    }
}

static bool eval_and_level(void) {
    bool value = true;
    for (;;) {
        bool operand = eval_primary();
        value = value && operand;
        if (eval_cursor < eval_word_count && word_is(word(0), "-a")) {
            eval_cursor++;
            continue;
        }
        return value;
    }
}

// The length of the group whose first word is at the cursor: up to the first
// ")" among the next PAREN_LOOKAHEAD_LIMIT words, else the rest of the line.
static int parenthesised_group_length(void) {
    for (int n = 1;; n++) {
        if (eval_cursor + n >= eval_word_count || word_is(word(n), ")"))
            return n;
        if (n == PAREN_LOOKAHEAD_LIMIT)
            return words_left();
    }
}

// Stack kept free below the deepest group for its tests and a diagnostic.
constexpr uintptr_t GROUP_STACK_RESERVE = 128 * 1024;
// The kernel keeps the argument and environment strings, with their vectors,
// within a quarter of the stack limit, yet grants them at least 128 KiB; the
// auxiliary vector and a little padding come on top.
constexpr uintptr_t ARGUMENT_SPACE_MINIMUM = 128 * 1024;
constexpr uintptr_t STACK_TOP_SLACK = 8 * 1024;

static bool group_stack_floor_set;
static uintptr_t group_stack_floor;  // lowest frame a group may start from; 0: no limit

// Each group nests one more call of the grammar, and a command line of
// nothing but "(" words would overrun the stack: running short of it ends
// the process as running out of memory does.
static void check_group_stack(void) {
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (!group_stack_floor_set) {
        // The first group is entered a few calls below the entry.  What lies
        // above the word vector is bounded, not measured: finding the top of
        // the stack through environ would cost every run a relocation.
        group_stack_floor_set = true;
        struct rlimit limit;
        if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            uintptr_t strings = limit.rlim_cur / 4;
            if (strings < ARGUMENT_SPACE_MINIMUM)
                strings = ARGUMENT_SPACE_MINIMUM;
            uintptr_t used = (uintptr_t)eval_words - here + strings + STACK_TOP_SLACK;
            if (limit.rlim_cur > used) {
                uintptr_t room = limit.rlim_cur - used;
                uintptr_t reserve = room / 2 < GROUP_STACK_RESERVE ? room / 2 : GROUP_STACK_RESERVE;
                group_stack_floor = here - room + reserve;
            }
        }
    }
    if (here < group_stack_floor)
        die_out_of_memory();
}

static bool eval_primary(void) {
    if (eval_cursor >= eval_word_count)
        report_missing_argument();

    bool negated = false;
    while (word_is(word(0), "!")) {
        advance_to_next_word();
        negated = !negated;
    }

    bool value;
    if (word_is(word(0), "(")) {
        check_group_stack();
        advance_to_next_word();
        value = evaluate_word_group(parenthesised_group_length());
        // The one place where the vector's null terminator is read.
        const char* closing = word(0);
        if (closing == nullptr)
            raise_syntax_error(EVAL_MESSAGE("%s expected"), quote_operand(")"));
        if (!word_is(closing, ")"))
            raise_syntax_error(EVAL_MESSAGE("%s expected, found %s"),
                               quote_operand_in_slot(0, ")"),
                               quote_operand_in_slot(1, closing));
        eval_cursor++;
    } else if (words_left() >= 4 && word_is(word(0), "-l") &&
               is_binary_operator_word(word(2))) {
        value = eval_binary_test(true);
    } else if (words_left() >= 3 && is_binary_operator_word(word(1))) {
        // Before the unary reading, so "-n = -n" is a string comparison.
        value = eval_binary_test(false);
    } else if (is_two_byte_dash_word(word(0))) {
        value = eval_unary_test();
    } else {
        value = word(0)[0] != '\0';
        eval_cursor++;
    }
    return negated ? !value : value;
}

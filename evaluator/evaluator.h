// SPDX-License-Identifier: MIT
// The condition evaluator of the test program: the shared state that the
// grammar and the tests move through, the exit statuses, and the routines
// that the evaluator's units call in one another.  A malformed expression
// never returns to the caller: it leaves through raise_syntax_error.
#pragma once
#include <libintl.h>
#include <locale.h>
#include <sys/types.h>
#include <time.h>

// A 32-bit stat without 64-bit sizes and times fails with EOVERFLOW on a
// file over 2 GiB or dated past 2038, and such a file would test false.
static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8,
    "off_t and time_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64");

// Message formats are English catalogue keys, looked up in the current text
// domain at the point of use.
#define EVAL_MESSAGE(key) dcgettext(nullptr, key, LC_MESSAGES)

// Exit statuses of the program.
enum {
    EVAL_STATUS_TRUE = 0,   // the expression is true
    EVAL_STATUS_FALSE = 1,  // the expression is false, or there is none
    EVAL_STATUS_ERROR = 2,  // a diagnostic was written
};

// Evaluator state, filled once by the entry; afterwards only the cursor moves.
extern char** eval_words;     // the argument vector; [0] is the program name
extern int eval_word_count;   // argc; eval_words[eval_word_count] is null
extern int eval_cursor;       // index of the next word not yet consumed

// --- state and syntax errors (eval_state.cpp) ---

// Writes one diagnostic line for the translated FORMAT and exits with
// EVAL_STATUS_ERROR through exit(), so the at-exit routine runs.
[[noreturn]] void raise_syntax_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Reports "missing argument after" the last word of the command line;
// does not return.
[[noreturn]] void report_missing_argument(void);

// Moves the cursor on by one word; when no word is left there, reports the
// missing argument and does not return.
void advance_to_next_word(void);

// Steps the cursor over a unary operator and its operand; a missing operand
// is reported and does not return.
void take_unary_operand(void);

// True when WORD equals KEYWORD byte for byte.
bool word_is(const char* word, const char* keyword);

// --- grammar (expression_grammar.cpp) ---

// Evaluates the WORD_COUNT words at the cursor as one expression, consumes
// them and returns its truth value; malformed input does not return.
bool evaluate_word_group(int word_count);

// --- unary operators (unary_operators.cpp) ---

// Evaluates the unary test whose operator word is at the cursor; an unknown
// letter, a missing operand or a bad descriptor number does not return.
bool eval_unary_test(void);

// --- binary operators and integers (binary_operators.cpp) ---

// True for exactly the twelve binary operator words; cannot fail.
bool is_binary_operator_word(const char* word);

// Evaluates the binary test at the cursor (on the "-l" word when
// LEFT_IS_LENGTH); an invalid integer or a "-l" on a file operator does not
// return.
bool eval_binary_test(bool left_is_length);

// The integer text inside WORD (sign kept unless '+', trailing blanks kept);
// a word that is not an integer does not return.
const char* validate_integer_word(const char* word);

// Negative, zero or positive as integer text A is below, equal to or above B;
// cannot fail, any length.
int compare_decimal_strings(const char* a, const char* b);

// --- entry (entry.cpp) ---

// Start-up up to the at-exit routine: the program name from ARGV0, the
// locale from the environment, the message catalogue and the status of the
// support library's fatal exits.
void start_up(const char* argv0);

// Evaluates the words after ARGV[0] as one expression and returns the exit
// status; a malformed expression or a word left over does not return.
int evaluate_arguments(int argc, char** argv);

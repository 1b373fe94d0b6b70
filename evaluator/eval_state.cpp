// SPDX-License-Identifier: MIT
// The evaluator's state and the one way out for a malformed expression.
#include "evaluator/evaluator.h"

#include <stdarg.h>
#include <stdlib.h>

#include "support/diagnostics.h"
#include "support/quote_slots.h"

char** eval_words;
int eval_word_count;
int eval_cursor;

void raise_syntax_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    report_error_va(0, 0, format, args);
    va_end(args);
    exit(EVAL_STATUS_ERROR);
}

void report_missing_argument(void) {
    // Always the last word, whichever word lacked its successor.
    raise_syntax_error(EVAL_MESSAGE("missing argument after %s"),
                       quote_operand(eval_words[eval_word_count - 1]));
}

void advance_to_next_word(void) {
    eval_cursor++;
    if (eval_cursor >= eval_word_count)
        report_missing_argument();
}

void take_unary_operand(void) {
    advance_to_next_word();
    eval_cursor++;
}

// Nearly every run compares a keyword, and binding strcmp costs a run that
// calls it nowhere else 640 to 1,060 instructions (callgrind, start-up
// benchmark, C locale): 0.5 to 0.9% of all that the run executes.
bool word_is(const char* word, const char* keyword) {
    while (*word == *keyword && *keyword != '\0') {
        word++;
        keyword++;
    }
    return *word == *keyword;
}

// SPDX-License-Identifier: MIT
// The entry of the test program, in the two halves around the registration
// of the at-exit routine: start-up, and the evaluation of the command line.
#include "evaluator/evaluator.h"

#include <libintl.h>
#include <locale.h>

#include "support/failure_exit_status.h"
#include "support/diagnostics.h"
#include "support/quote_slots.h"

void start_up(const char* argv0) {
    record_program_name(argv0);
    setlocale(LC_ALL, "");
    bindtextdomain("quillbox", QUILLBOX_LOCALEDIR);
    textdomain("quillbox");
    failure_exit_status = EVAL_STATUS_ERROR;
}

int evaluate_arguments(int argc, char** argv) {
    eval_words = argv;
    eval_word_count = argc;
    eval_cursor = 1;
    if (argc < 2)
        return EVAL_STATUS_FALSE;

    bool value = evaluate_word_group(argc - 1);
    if (eval_cursor != eval_word_count)
        raise_syntax_error(EVAL_MESSAGE("extra argument %s"),
                           quote_operand(eval_words[eval_cursor]));
    return value ? EVAL_STATUS_TRUE : EVAL_STATUS_FALSE;
}

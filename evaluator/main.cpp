// SPDX-License-Identifier: MIT
// Entry of the test program: evaluates the conditional expression given as
// its arguments and answers through the exit status alone.
#include "evaluator/evaluator.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

#include "support/checked_alloc.h"
#include "support/diagnostics.h"
#include "support/quote_slots.h"
#include "support/stdout_close.h"

#ifndef QUILLBOX_LOCALEDIR
#define QUILLBOX_LOCALEDIR "/usr/share/locale"
#endif

int main(int argc, char** argv) {
    record_program_name(argv[0]);
    setlocale(LC_ALL, "");
    bindtextdomain("quillbox", QUILLBOX_LOCALEDIR);
    textdomain("quillbox");
    failure_exit_status = EVAL_STATUS_ERROR;
    atexit(finish_standard_output);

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

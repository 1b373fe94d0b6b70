// SPDX-License-Identifier: MIT
// Entry of the test program: evaluates the conditional expression given as
// its arguments and answers through the exit status alone.
#include <stdlib.h>

#include "evaluator/evaluator.h"
#include "support/stdout_close.h"

int main(int argc, char** argv) {
    start_up(argv[0]);
    atexit(finish_standard_output);
    return evaluate_arguments(argc, argv);
}

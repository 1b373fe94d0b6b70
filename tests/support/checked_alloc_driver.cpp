// SPDX-License-Identifier: MIT
// Test-only driver for the allocation tests: does one allocating thing and,
// when it survives, writes the outcome on standard output.  Linked with the
// fault-injection wrappers, so FAIL_ALLOC_NTH=N fails its Nth allocation.
//   checked_alloc_driver [--keep-status] quote LENGTH | slot NUMBER | alloc SIZE | realloc SIZE
#include <errno.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/checked_alloc.h"
#include "support/failure_exit_status.h"
#include "support/quote_slots.h"

int main(int argc, char** argv) {
    program_invocation_name = argv[0];
    setlocale(LC_ALL, "");
    textdomain("quillbox");
    const char* catalogue = getenv("QUOTE_TEST_CATALOGUE");
    if (catalogue != nullptr)
        bindtextdomain("quillbox", catalogue);

    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "--keep-status") == 0)
        arg++;
    else
        failure_exit_status = 2;
    if (argc - arg != 2) {
        fputs("usage: checked_alloc_driver [--keep-status] quote|slot|alloc|realloc N\n", stderr);
        return 64;
    }
    const char* action = argv[arg];
    long n = strtol(argv[arg + 1], nullptr, 10);

    if (strcmp(action, "quote") == 0) {
        // Static, so that only the quoting's own allocations are counted; long
        // enough texts leave the static buffer of slot 0.
        static char text[4096];
        if (n < 0 || n >= (long)sizeof text)
            return 64;
        memset(text, 'x', (size_t)n);
        // The first quote of the text, then the same in slot 1.
        printf("%zu %zu\n", strlen(quote_operand(text)), strlen(quote_operand_in_slot(1, text)));
    } else if (strcmp(action, "slot") == 0) {
        printf("%s\n", quote_operand_in_slot((int)n, "x"));
    } else if (strcmp(action, "alloc") == 0) {
        void* block = must_alloc((size_t)n);
        printf("%s\n", block != nullptr ? "block" : "null");
        free(block);
    } else if (strcmp(action, "realloc") == 0) {
        // Held in a global: a failing growth exits with the old block still
        // allocated, and that is no leak.
        static void* block;
        block = must_realloc(nullptr, (size_t)n);
        block = must_realloc(block, (size_t)n * 2);
        printf("%s\n", block != nullptr ? "block" : "null");
        free(block);
    } else {
        fputs("unknown action\n", stderr);
        return 64;
    }
    return 0;
}

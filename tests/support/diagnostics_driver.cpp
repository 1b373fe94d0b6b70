// SPDX-License-Identifier: MIT
// Test-only driver for the diagnostics tests: starts like the utility does
// (program name first, fatal status 2) and reports one message given on its
// command line, then writes "returned" when the report came back.
//   diagnostics_driver STATUS ERRNUM FORMAT [STRING...]   (at most three strings)
//   diagnostics_driver          writes the recorded name as "name [NAME]"
// Linked with the fault-injection wrappers: FAIL_ALLOC_NTH=N fails the Nth
// allocation.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "support/diagnostics.h"
#include "support/failure_exit_status.h"

static void report(int status, int errnum, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report_error_va(status, errnum, format, args);
    va_end(args);
}

int main(int argc, char** argv) {
    record_program_name(argv[0]);
    failure_exit_status = 2;
    if (argc == 1) {
        printf("name [%s]\n", program_invocation_name);
        return 0;
    }
    if (argc < 4 || argc > 7) {
        fputs("usage: diagnostics_driver STATUS ERRNUM FORMAT [STRING...]\n", stderr);
        return 64;
    }
    const char* strings[3] = {"", "", ""};
    for (int i = 4; i < argc; i++)
        strings[i - 4] = argv[i];
    report(atoi(argv[1]), atoi(argv[2]), argv[3], strings[0], strings[1], strings[2]);
    puts("returned");
    return 0;
}

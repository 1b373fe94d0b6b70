// SPDX-License-Identifier: MIT
// Checked allocation: the support library never hands an allocation failure
// to its callers; it ends the process with "memory exhausted" instead.
#pragma once
#include <stddef.h>

#include "support/failure_exit_status.h"  // the status die_out_of_memory exits with

// malloc(SIZE).  Never returns null for a nonzero SIZE (ends the process
// through die_out_of_memory); for SIZE 0 returns what malloc(0) gives.
void* must_alloc(size_t size);

// realloc(BLOCK, SIZE), except that SIZE 0 with a non-null BLOCK frees it and
// returns null.  Never returns null for a nonzero SIZE (ends the process).
void* must_realloc(void* block, size_t size);

// Writes the translated "memory exhausted" under the program's name and
// exits with failure_exit_status.  Never returns.
[[noreturn]] void die_out_of_memory(void);

// SPDX-License-Identifier: MIT
// Checked allocation.  Callers of the support library never see a null
// block for a nonzero size: memory exhaustion ends the process here.
#include "support/checked_alloc.h"

#include <error.h>
#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

void* must_alloc(size_t size) {
    void* block = malloc(size);
    if (block == nullptr && size != 0)
        die_out_of_memory();
    return block;
}

void* must_realloc(void* block, size_t size) {
    // realloc(block, 0) may or may not free; freeing here makes it certain.
    if (size == 0 && block != nullptr) {
        free(block);
        return nullptr;
    }
    void* grown = realloc(block, size);
    if (grown == nullptr && size != 0)
        die_out_of_memory();
    return grown;
}

void die_out_of_memory(void) {
    const char* text = dcgettext(nullptr, "memory exhausted", LC_MESSAGES);
    error(failure_exit_status, 0, "%s", text);
    // error() returns when the status is 0; a caller must still never see null.
    abort();
}

// SPDX-License-Identifier: MIT
#include "tests/testkit/fail_alloc.h"

#include <errno.h>
#include <stdlib.h>

void* __real_malloc(size_t size);
void* __real_realloc(void* ptr, size_t size);
void* __real_calloc(size_t n, size_t size);

static long countdown = -1;  // allocations left before the failing one; -1 unread
static long counted;         // allocations seen since arming
static int fired;            // the armed allocation has failed

void fail_alloc_arm(long nth) {
    countdown = nth;
    counted = 0;
    fired = 0;
}

long fail_alloc_count(void) { return counted; }
int fail_alloc_fired(void) { return fired; }

// True when this allocation is the one to fail.
static int should_fail(void) {
    if (countdown < 0) {
        const char* env = getenv("FAIL_ALLOC_NTH");
        countdown = env ? atol(env) : 0;
    }
    counted++;
    if (countdown > 0 && --countdown == 0) {
        fired = 1;
        return 1;
    }
    return 0;
}

void* __wrap_malloc(size_t size) {
    if (should_fail()) { errno = ENOMEM; return NULL; }
    return __real_malloc(size);
}

void* __wrap_realloc(void* ptr, size_t size) {
    if (should_fail()) { errno = ENOMEM; return NULL; }
    return __real_realloc(ptr, size);
}

void* __wrap_calloc(size_t n, size_t size) {
    if (should_fail()) { errno = ENOMEM; return NULL; }
    return __real_calloc(n, size);
}

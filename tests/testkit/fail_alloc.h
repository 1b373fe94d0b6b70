// SPDX-License-Identifier: MIT
// Test-only allocation fault injection, SQLite style: a countdown fails the
// Nth allocation made by code linked with fail_alloc (see
// utility_fault_injection in cmake/UtilityTargets.cmake, which wraps malloc,
// realloc and calloc at link time).  Allocations inside the C library itself
// are not counted.  Environment FAIL_ALLOC_NTH=N arms the countdown at start.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fail the Nth counted allocation from now (1 = the next one); 0 disarms.
void fail_alloc_arm(long nth);
// Allocations counted since the last fail_alloc_arm (or since start).
long fail_alloc_count(void);
// Whether the armed allocation has failed yet.
int fail_alloc_fired(void);

#ifdef __cplusplus
}
#endif

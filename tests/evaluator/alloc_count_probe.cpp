// SPDX-License-Identifier: MIT
// Linked into the fault-injection build of the program: at exit, writes the
// number of allocations counted by the countdown into the file named by
// ALLOC_COUNT_FILE, so that a test knows how many there are to fail.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/testkit/fail_alloc.h"

__attribute__((destructor)) static void write_allocation_count(void) {
    const char* path = getenv("ALLOC_COUNT_FILE");
    if (!path) return;
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", fail_alloc_count());
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (write(fd, text, (size_t)n) != n) {}
    close(fd);
}

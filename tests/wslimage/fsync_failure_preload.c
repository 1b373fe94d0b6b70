// SPDX-License-Identifier: MIT
/* Preloaded into the maker to make every fsync fail with EIO.  At exit it
 * says on standard error whether the descriptor that fsync was given is
 * still open, which is a leak once the maker has given up. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int synced_fd = -1;

int fsync(int fd)
{
    synced_fd = fd;
    errno = EIO;
    return -1;
}

__attribute__((destructor)) static void report_leak(void)
{
    if (synced_fd >= 0 && fcntl(synced_fd, F_GETFD) != -1) {
        dprintf(2, "descriptor %d, given to fsync, left open\n", synced_fd);
    }
}

// SPDX-License-Identifier: MIT
/* Preloaded into the program to make the close of one standard stream fail:
 * FAIL_FCLOSE_FD names the descriptor (1 or 2) and FAIL_FCLOSE_ERRNO the
 * error number reported after the stream has really been closed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

int fclose(FILE* stream) {
    static int (*real_fclose)(FILE*);
    if (!real_fclose) real_fclose = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    const char* fd_text = getenv("FAIL_FCLOSE_FD");
    const char* errno_text = getenv("FAIL_FCLOSE_ERRNO");
    int target = fd_text ? atoi(fd_text) : -1;
    int fd = fileno(stream);
    int result = real_fclose(stream);
    if (fd == target && errno_text) {
        errno = atoi(errno_text);
        return EOF;
    }
    return result;
}

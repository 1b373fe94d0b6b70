// SPDX-License-Identifier: MIT
// Preloaded into dpkg and everything it runs (the maintainer scripts, mv,
// ln, rm, dpkg-divert), this counts the calls that change a directory
// (rename, link, unlink, rmdir and their *at forms) across all of those
// processes, in the counter file QUILLBOX_KILL_COUNTER.  The call whose
// number is QUILLBOX_KILL_AT is not made: its process group is killed with
// SIGKILL first, as a crash would stop it there.  QUILLBOX_KILL_LOG, when
// set, gets a line for each call once it is made: its number, the
// monotonic time in nanoseconds, its result (0 or -1), the process's name,
// the call and its paths.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

// next_call_number: the number of this call, counting from 1 across the
// processes that share the counter file; 0 when there is none.
static unsigned long long next_call_number(void)
{
    const char *path = getenv("QUILLBOX_KILL_COUNTER");
    if (path == NULL)
        return 0;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {0};
    unsigned long long number = 0;
    if (flock(fd, LOCK_EX) == 0) {
        if (pread(fd, text, sizeof text - 1, 0) > 0)
            number = strtoull(text, NULL, 10);
        number++;
        int length = snprintf(text, sizeof text, "%20llu\n", number);
        if (pwrite(fd, text, (size_t)length, 0) != length)
            number = 0;
    }
    close(fd);
    return number;
}

// after_call: one line of QUILLBOX_KILL_LOG for call NUMBER, which gave
// RESULT; errno is kept.
static void after_call(unsigned long long number, int result, const char *call, const char *first,
                       const char *second)
{
    const char *path = getenv("QUILLBOX_KILL_LOG");
    if (path == NULL || number == 0)
        return;
    int saved_errno = errno;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        errno = saved_errno;
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char name[32] = "?";
    int comm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (comm >= 0) {
        ssize_t got = read(comm, name, sizeof name - 1);
        if (got > 0)
            name[got - 1] = '\0';
        close(comm);
    }
    char line[8192];
    int length = snprintf(line, sizeof line, "%llu %lld %d %s %s %s%s%s\n", number,
                          (long long)now.tv_sec * 1000000000LL + now.tv_nsec, result, name, call,
                          first, second ? " " : "", second ? second : "");
    if (length > 0 && (size_t)length < sizeof line && write(fd, line, (size_t)length) < 0)
        length = 0;
    close(fd);
    errno = saved_errno;
}

// before_call: the call's number; the process group is killed at the
// chosen one.
static unsigned long long before_call(void)
{
    unsigned long long number = next_call_number();
    const char *at = getenv("QUILLBOX_KILL_AT");
    if (number != 0 && at != NULL && strtoull(at, NULL, 10) == number)
        kill(0, SIGKILL);
    return number;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char *from, const char *to)
{
    unsigned long long number = before_call();
    int result = NEXT(rename)(from, to);
    after_call(number, result, "rename", from, to);
    return result;
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    unsigned long long number = before_call();
    int result = NEXT(renameat)(from_dir, from, to_dir, to);
    after_call(number, result, "renameat", from, to);
    return result;
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags)
{
    unsigned long long number = before_call();
    int result = NEXT(renameat2)(from_dir, from, to_dir, to, flags);
    after_call(number, result, "renameat2", from, to);
    return result;
}

int link(const char *from, const char *to)
{
    unsigned long long number = before_call();
    int result = NEXT(link)(from, to);
    after_call(number, result, "link", from, to);
    return result;
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    unsigned long long number = before_call();
    int result = NEXT(linkat)(from_dir, from, to_dir, to, flags);
    after_call(number, result, "linkat", from, to);
    return result;
}

int unlink(const char *path)
{
    unsigned long long number = before_call();
    int result = NEXT(unlink)(path);
    after_call(number, result, "unlink", path, NULL);
    return result;
}

int unlinkat(int dir, const char *path, int flags)
{
    unsigned long long number = before_call();
    int result = NEXT(unlinkat)(dir, path, flags);
    after_call(number, result, "unlinkat", path, NULL);
    return result;
}

int rmdir(const char *path)
{
    unsigned long long number = before_call();
    int result = NEXT(rmdir)(path);
    after_call(number, result, "rmdir", path, NULL);
    return result;
}

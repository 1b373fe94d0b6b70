// SPDX-License-Identifier: MIT
// Watches a program's path while packages change it: over and over, it
// stats PATH and runs it (PATH -n x, the answer ignored; only whether it
// ran counts), until the file STOP exists.  It then prints one line: the
// rounds, the rounds where PATH was missing or did not run, how many gaps
// (runs of such rounds) there were, and the longest gap in milliseconds,
// from the first failed round to the next good one.
// Usage: program_poller PATH STOP
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// answers: whether PATH is there and runs (its exec succeeded).
static int answers(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    char *argv[] = {(char *)path, "-n", "x", NULL};
    pid_t pid;
    if (posix_spawn(&pid, path, NULL, NULL, argv, environ) != 0)
        return 0;
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return 0;
    // A failed exec in the child is status 127 with glibc's posix_spawn.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: program_poller PATH STOP\n");
        return 2;
    }
    unsigned long rounds = 0, failed = 0, gaps = 0;
    double gap_start = -1, longest = 0;
    for (;;) {
        int stop = access(argv[2], F_OK) == 0;
        int good = answers(argv[1]);
        double t = now_ms();
        rounds++;
        if (!good) {
            failed++;
            if (gap_start < 0) {
                gap_start = t;
                gaps++;
            }
        } else if (gap_start >= 0) {
            if (t - gap_start > longest)
                longest = t - gap_start;
            gap_start = -1;
        }
        if (stop)
            break;
    }
    if (gap_start >= 0 && now_ms() - gap_start > longest)
        longest = now_ms() - gap_start;
    printf("rounds %lu, failed %lu, gaps %lu, longest %.1f ms\n", rounds, failed, gaps, longest);
    return 0;
}

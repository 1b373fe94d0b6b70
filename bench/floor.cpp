// SPDX-License-Identifier: MIT
// The start-up floor: the least that any program starting up like test must
// do (take the locale, select the catalogue, close the standard streams at
// exit, examine one file) and nothing more.  It answers whether its last
// argument names something that exists, so the stat cannot be optimised away.
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static void close_standard_streams(void) {
    if (fclose(stdout) != 0 || fclose(stderr) != 0)
        _exit(2);
}

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    bindtextdomain("quillbox", QUILLBOX_LOCALEDIR);
    textdomain("quillbox");
    atexit(close_standard_streams);
    struct stat st;
    return stat(argc > 0 ? argv[argc - 1] : ".", &st) == 0 ? 0 : 1;
}

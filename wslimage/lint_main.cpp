// SPDX-License-Identifier: MIT
// wsl-image-lint FILE...: checks each .wsl image (lint_image); prints one
// line for each error and warning, then a count.  Exit status 1 when any
// image has an error.
#include "image_lint.h"
#include "printable.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    bool named = argc >= 2;
    for (int i = 1; i < argc; ++i) {
        named = named && argv[i][0] != '\0';
    }
    if (!named) {
        std::fputs("usage: wsl-image-lint FILE.wsl...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string file = wslimage::printable(argv[i]);
        int errors = 0;
        int warnings = 0;
        for (const wslimage::Finding& finding : wslimage::lint_image(argv[i])) {
            std::printf("%s: %s: %s\n", file.c_str(), finding.error ? "error" : "warning",
                        wslimage::printable(finding.text).c_str());
            finding.error ? ++errors : ++warnings;
        }
        std::printf("%s: %d error%s, %d warning%s\n", file.c_str(), errors, errors == 1 ? "" : "s",
                    warnings, warnings == 1 ? "" : "s");
        if (errors > 0) {
            status = 1;
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fputs("wsl-image-lint: cannot write to standard output\n", stderr);
        return 2;
    }
    return status;
}

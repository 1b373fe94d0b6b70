// SPDX-License-Identifier: MIT
// pe_names exports|imports FILE: the names that the PE file exports, or the
// DLLs that it imports, one a line; status 1 when it is no PE file.
#include <cstdio>
#include <cstring>

#include "tests/launcher/pe_tables.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "exports") != 0 && strcmp(argv[1], "imports") != 0)) {
        fprintf(stderr, "usage: pe_names exports|imports FILE\n");
        return 2;
    }
    auto names = strcmp(argv[1], "exports") == 0 ? harness::pe_export_names(argv[2])
                                                 : harness::pe_import_names(argv[2]);
    if (!names) {
        fprintf(stderr, "pe_names: %s: not a readable PE file\n", argv[2]);
        return 1;
    }
    for (const auto& name : *names) printf("%s\n", name.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

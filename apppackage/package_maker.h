// SPDX-License-Identifier: MIT
// make_package: the app package of the launcher, written in one pass over
// its files with memory that does not grow with them.
#pragma once

#include "package_identity.h"

#include <string>

namespace apppackage {

struct PackageRequest {
    std::string output;      // the .msix to make
    PackageIdentity identity;
    std::string executable;  // Orvane.exe, stripped: the package's program
    std::string rootfs;      // install.tar.gz, beside the program in the package
    std::string logos;       // a folder with the PNG of each manifest_logos() entry, by its file name
    long long source_date;   // seconds since 1970: the time of every entry
};

// Makes REQUEST.output; on failure returns false with one line in *ERROR
// and leaves no file at REQUEST.output (one of an earlier run goes too).
bool make_package(const PackageRequest& request, std::string* error);

}  // namespace apppackage

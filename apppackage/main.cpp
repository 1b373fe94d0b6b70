// SPDX-License-Identifier: MIT
// app-package: makes the launcher's app package (make_package), or with
// --list-logos prints the file name and size in pixels of each logo that
// the manifest names, one a line, for the build to render.
#include "package_maker.h"
#include "package_xml.h"
#include "printable.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace {

// Turns a strict command line into one PackageRequest and hands it to make_package, or answers
// --list-logos from manifest_logos alone. Options are gathered in a map and copied to the request
// only once the set is complete. The exit status is 2 for a refused command line, 1 when making
// the package or flushing stdout fails, and 0 otherwise.
const char usage[] =
    "usage: app-package --output FILE.msix --name NAME --version VERSION --publisher DN\n"
    "                   --display-name TITLE --publisher-display-name COMPANY --executable Orvane.exe\n"
    "                   --rootfs install.tar.gz --logos DIR --source-date SECONDS\n"
    "       app-package --list-logos\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list-logos") == 0) {
        for (const apppackage::Logo& logo : apppackage::manifest_logos()) {
            // Takes the part after the last slash, so each logo path needs one:
            // "Assets/StoreLogo.png" prints as "StoreLogo.png 50". make_package looks for the same
            // file names in the --logos folder.
            std::printf("%s %d\n", std::strrchr(logo.path, '/') + 1, logo.size);
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Every option is required, and given once.
    static const option long_options[] = {{"output", required_argument, nullptr, 0},
        {"name", required_argument, nullptr, 0}, {"version", required_argument, nullptr, 0},
        {"publisher", required_argument, nullptr, 0}, {"display-name", required_argument, nullptr, 0},
        {"publisher-display-name", required_argument, nullptr, 0}, {"executable", required_argument, nullptr, 0},
        {"rootfs", required_argument, nullptr, 0}, {"logos", required_argument, nullptr, 0},
        {"source-date", required_argument, nullptr, 0}, {nullptr, 0, nullptr, 0}};
    std::map<std::string, std::string> options;
    int index = 0;
    // Silences getopt's own messages; the usage text stands in for them.
    opterr = 0;
    while (true) {
        const int found = getopt_long(argc, argv, "", long_options, &index);
        if (found == -1) {
            break;
        }
        // A known long option returns 0 here, since its flag is null and its val 0. emplace
        // refuses a key that is present already, which catches a repeated option.
        if (found != 0 || !options.emplace(std::string("--") + long_options[index].name, optarg).second) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // Repeats are out by now, so ten entries, the table's eleven less its null terminator, mean
    // that no option is missing. optind short of argc means stray arguments.
    if (optind != argc || options.size() != std::size(long_options) - 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    apppackage::PackageRequest request;
    request.output = options["--output"];
    request.identity = {options["--name"], options["--version"], options["--publisher"],
        options["--display-name"], options["--publisher-display-name"]};
    request.executable = options["--executable"];
    request.rootfs = options["--rootfs"];
    request.logos = options["--logos"];
    const std::string& date = options["--source-date"];
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success.
    errno = 0;
    request.source_date = std::strtoll(date.c_str(), &end, 10);
    // An empty text needs its own test: nothing is converted and *end is the terminator, just as
    // after a good number. "12x" stops at the x.
    if (date.empty() || *end != '\0' || errno != 0 || request.source_date < 0) {
        std::fprintf(stderr, "app-package: --source-date must be a number of seconds since 1970: %s\n",
            wslimage::printable(date).c_str());
        return 2;
    }
    std::string error;
    if (!apppackage::make_package(request, &error)) {
        std::fprintf(stderr, "app-package: %s\n", wslimage::printable(error).c_str());
        return 1;
    }
    std::printf("%s\n", request.output.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

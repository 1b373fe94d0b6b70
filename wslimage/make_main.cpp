// SPDX-License-Identifier: MIT
// wsl-image: makes the .wsl image of a distribution from its root file
// system (make_image), and prints the image's path.
#include "image_maker.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Reads the command line as pairs of option and value, requires each known option exactly once,
// and packs the values into one request for make_image. The date and the first-boot command are
// checked before that call. Exit status 2 means the arguments were refused, 1 that making the
// image or printing its path failed.
const char usage[] =
    "usage: wsl-image --rootfs install.tar.gz --output-dir DIR --icon FILE.ico --name NAME\n"
    "                 --version VERSION --title TITLE --first-boot COMMAND --source-date SECONDS\n";

[[noreturn]] void refuse(const std::string& line, int status)
{
    std::fprintf(stderr, "wsl-image: %s\n", line.c_str());
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options = {
        {"--rootfs", ""}, {"--output-dir", ""}, {"--icon", ""}, {"--name", ""}, {"--version", ""},
        {"--title", ""}, {"--first-boot", ""}, {"--source-date", ""}};
    // Kept apart from the values so that an option passed as an empty string still counts as
    // given.
    std::map<std::string, bool> given;
    for (int i = 1; i < argc; i += 2) {
        auto it = options.find(argv[i]);
        if (it == options.end() || i + 1 >= argc || given[argv[i]]) {
            std::fputs(usage, stderr);
            return 2;
        }
        it->second = argv[i + 1];
        given[argv[i]] = true;
    }
    for (const auto& [name, value] : options) {
        if (!given[name]) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    wslimage::MakeRequest request;
    request.rootfs = options["--rootfs"];
    request.output_dir = options["--output-dir"];
    request.icon = options["--icon"];
    request.identity = {options["--name"], options["--version"], options["--title"], options["--first-boot"]};
    const std::string& date = options["--source-date"];
    char* end = nullptr;
    // strtoll signals overflow through errno and does not clear it on success, so a stale value
    // must go first.
    errno = 0;
    const long long seconds = std::strtoll(date.c_str(), &end, 10);
    // An empty string also leaves end at a terminator and would pass as 0 without its own test;
    // "12x" stops at the x.
    if (date.empty() || *end != '\0' || errno != 0 || seconds < 0) {
        refuse("--source-date must be a number of seconds since 1970: " + date, 2);
    }
    request.source_date = seconds;
    if (request.identity.first_boot_command.empty() || request.identity.first_boot_command[0] != '/') {
        refuse("--first-boot must start with an absolute path", 2);
    }
    try {
        const std::string image = wslimage::make_image(request);
        // printf may only fill a buffer, so a failed write can first show at the flush.
        if (std::printf("%s\n", image.c_str()) < 0 || std::fflush(stdout) != 0) {
            refuse("cannot write to standard output", 1);
        }
    } catch (const wslimage::ImageError& error) {
        refuse(error.what(), 1);
    } catch (const std::exception& error) {
        refuse(error.what(), 1);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// wsl-image: makes the .wsl image of a distribution from its root file
// system (make_image), and prints the image's path.  Its arguments follow
// the rules that the build's configure step applies to the identity.
#include "image_maker.h"
#include "printable.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>

namespace {

// Turns the command line into a MakeRequest, has make_image build the image and prints the path it
// returns. Options come as name and value pairs, and each must be given exactly once. All checks
// on the arguments run before make_image, so a bad command line never starts the work. Exit status
// 2 means that the arguments were refused, 1 that making the image or printing its path failed.
const char usage[] =
    "usage: wsl-image --rootfs install.tar.gz --output-dir DIR --icon FILE.ico --name NAME\n"
    "                 --version VERSION --title TITLE --first-boot COMMAND --source-date SECONDS\n";

// The text may quote an argument, so it is escaped to keep the message on one line.
[[noreturn]] void refuse(const std::string& line, int status)
{
    std::fprintf(stderr, "wsl-image: %s\n", wslimage::printable(line).c_str());
    std::exit(status);
}

// The reason why the identity in REQUEST breaks a rule of the build, or "".
std::string identity_fault(const wslimage::Identity& id)
{
    static const std::regex version_rule("[0-9]{1,5}(\\.[0-9]{1,5}){0,3}");
    if (!wslimage::registration_name_ok(id.name)) {
        return "--name must be 1 to 256 letters, digits, \".\", \"_\" and \"-\", and not Legacy: " + id.name;
    }
    bool version_ok = std::regex_match(id.version, version_rule);
    // Each round reads one number, strtoul stopping at the dot: "1.70000" passes 1 at index 0,
    // then fails 70000 at index 2. The regex has already limited each number to five digits, so
    // strtoul cannot overflow.
    for (size_t at = 0; version_ok && at < id.version.size(); at = id.version.find('.', at) + 1) {
        version_ok = std::strtoul(id.version.c_str() + at, nullptr, 10) <= 65535;
        // Without this break the last number would give npos + 1, which is 0, and the loop would
        // start over.
        if (id.version.find('.', at) == std::string::npos) {
            break;
        }
    }
    if (!version_ok) {
        return "--version must be one to four dot-separated numbers, each up to 65535: " + id.version;
    }
    // NAME-VERSION-arm64.wsl, the longest image name, is one file name.
    if (id.name.size() + id.version.size() + std::strlen("--arm64.wsl") > NAME_MAX) {
        return "--name and --version make an image name longer than " + std::to_string(NAME_MAX) + " bytes";
    }
    if (!wslimage::plain_text(id.title)) {
        return "--title must be UTF-8 with no control characters: " + id.title;
    }
    if (id.first_boot_command.empty() || id.first_boot_command[0] != '/') {
        return "--first-boot must start with an absolute path";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options = {
        {"--rootfs", ""}, {"--output-dir", ""}, {"--icon", ""}, {"--name", ""}, {"--version", ""},
        {"--title", ""}, {"--first-boot", ""}, {"--source-date", ""}};
    std::map<std::string, bool> given;
    for (int i = 1; i < argc; i += 2) {
        auto it = options.find(argv[i]);
        // The order of the tests matters: given[...] adds an entry for a name it does not know, so
        // it is reached only for a known option.
        if (it == options.end() || i + 1 >= argc || given[argv[i]]) {
            std::fputs(usage, stderr);
            return 2;
        }
        it->second = argv[i + 1];
        given[argv[i]] = true;
    }
    for (const auto& [name, value] : options) {
        // This asks whether the option was there, not whether it has a value; empty values are
        // refused further down.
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
    errno = 0;
    const long long seconds = std::strtoll(date.c_str(), &end, 10);
    // An empty string needs its own test, since strtoll leaves end on the terminator there as it
    // does after a full number. errno catches a number too large for long long.
    if (date.empty() || *end != '\0' || errno != 0 || seconds < 0) {
        refuse("--source-date must be a number of seconds since 1970: " + date, 2);
    }
    request.source_date = seconds;
    const std::string fault = identity_fault(request.identity);
    if (!fault.empty()) {
        refuse(fault, 2);
    }
    if (request.rootfs.empty() || request.output_dir.empty() || request.icon.empty()) {
        refuse("--rootfs, --output-dir and --icon must name files", 2);
    }
    try {
        const std::string image = wslimage::make_image(request);
        // The path may sit in the buffer until the flush, so a full disk or closed pipe may show
        // only there.
        if (std::printf("%s\n", image.c_str()) < 0 || std::fflush(stdout) != 0) {
            refuse("cannot write to standard output", 1);
        }
    } catch (const wslimage::ImageError& error) {
        refuse(error.what(), 1);
    } catch (const std::exception& error) {
        // Failures that are no ImageError, such as running out of memory, also end in one line and
        // status 1.
        refuse(error.what(), 1);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Fuzzer for the .wsl linter.  Each input is read three ways: as the text of
// an INI file by both of its readers, and, written to a file, as an image
// by lint_image.  Checked for every input: each reader's lines lie within
// the text, and WSL keeps nothing from where its reading ended; the check
// keeps no setting once it stops; every finding says who objects (the
// program prints it escaped, so as one line); and no rule prints more than
// its bound.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "wslimage/image_lint.h"
#include "wslimage/ini_file.h"
#include "fuzz/fuzz_check.h"

static std::string path;

static void remove_image()
{
    unlink(path.c_str());
}

// Where each input is written, named as an x64 image; removed at exit.
static const std::string& image_path()
{
    if (path.empty()) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/image-lint-fuzzer-" + std::to_string(getpid()) + "-x64.wsl";
        atexit(remove_image);
    }
    return path;
}

static void check_ini(std::string_view text)
{
    int lines = 1;
    for (char c : text)
        lines += c == '\n' || c == '\r';
    const wslimage::WslIni wsl = wslimage::wsl_reading(text);
    CHECK(wsl.end_line >= 0 && wsl.end_line <= lines);
    CHECK(wsl.repeated.size() == wsl.repeated_first.size());
    for (const wslimage::IniSetting& s : wsl.settings) {
        CHECK(s.line >= 1 && s.line <= lines);
        CHECK(wsl.end_line == 0 || s.line < wsl.end_line);
    }
    for (size_t i = 0; i < wsl.repeated.size(); ++i)
        CHECK(wsl.repeated_first[i] < wsl.repeated[i].line);
    const wslimage::CheckIni check = wslimage::check_reading(text);
    CHECK(check.stop_line >= 0 && check.stop_line <= lines);
    CHECK(check.stop_line == 0 || check.settings.empty());
    CHECK(check.continued.size() == check.continued_from.size());
    for (size_t i = 0; i < check.continued.size(); ++i)
        CHECK(check.continued_from[i] < check.continued[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_ini(std::string_view(reinterpret_cast<const char*>(data), size));

    const int fd = open(image_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CHECK(fd >= 0);
    CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    CHECK(close(fd) == 0);
    const std::vector<wslimage::Finding> findings = wslimage::lint_image(image_path());
    CHECK(!findings.empty() || size > 0);
    for (const wslimage::Finding& f : findings) {
        CHECK(!f.text.empty() && f.text.back() == ')');
        CHECK(f.text.find("WSL") != std::string::npos || f.text.find("linter") != std::string::npos);
    }
    // About forty rules, each at most 20 findings and one line that says
    // the linter stops counting.
    CHECK(findings.size() <= 50 * 21);
    return 0;
}

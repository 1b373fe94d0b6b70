// SPDX-License-Identifier: MIT
// What the file tests and both whole-program fuzzers share: the fixture
// files that the runs examine, the "@name" words that stand for them, the
// fuzzers' input form, and the properties that every run of the program has.
// Plain library calls only: the in-process fuzzer has no exceptions.
#pragma once
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace evaltest {

// Made in the fixture folder, in this order; "missing" never exists.
inline const char* const FIXTURE_NAMES[] = {"file", "empty", "dir",  "link",
                                            "dangling", "fifo", "hard", "socket"};

// Makes the fixture files in DIR: "file" with content, "empty" with times
// long past and modified after it was read, a directory, a symbolic link to
// "file" and one to "missing", a named pipe, a hard link to "file" and a
// socket.  DIR becomes searchable by all, for runs as another user.  Returns
// false, with errno set, when something cannot be made.
inline bool make_fixture_files(const std::string& dir) {
    auto at = [&dir](const char* name) { return dir + "/" + name; };
    auto write_file = [](const std::string& path, const char* content) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        size_t size = strlen(content);
        bool ok = write(fd, content, size) == (ssize_t)size && fchmod(fd, 0644) == 0;
        return close(fd) == 0 && ok;
    };
    const timespec empty_times[2] = {{1000, 5}, {1000, 6}};
    if (chmod(dir.c_str(), 0755) != 0 || !write_file(at("file"), "content\n") ||
        !write_file(at("empty"), "") ||
        utimensat(AT_FDCWD, at("empty").c_str(), empty_times, 0) != 0 ||
        mkdir(at("dir").c_str(), 0755) != 0 || symlink("file", at("link").c_str()) != 0 ||
        symlink("missing", at("dangling").c_str()) != 0 ||
        mkfifo(at("fifo").c_str(), 0644) != 0 ||
        link(at("file").c_str(), at("hard").c_str()) != 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (snprintf(address.sun_path, sizeof address.sun_path, "%s", at("socket").c_str()) >=
        (int)sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return false;
    bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}

// Removes what make_fixture_files made in DIR, and DIR itself.
inline void remove_fixture_files(const std::string& dir) {
    for (const char* name : FIXTURE_NAMES) unlink((dir + "/" + name).c_str());
    rmdir((dir + "/dir").c_str());
    rmdir(dir.c_str());
}

// WORD, or for "@name" the path of fixture NAME in DIR.
inline std::string expand_fixture_word(const std::string& dir, const std::string& word) {
    if (word.size() > 1 && word[0] == '@') return dir + "/" + word.substr(1);
    return word;
}

// An input of the whole-program fuzzers: one word per line, and a first
// line "@@utf8" for a run in the C.UTF-8 locale.
struct fuzz_input {
    std::vector<std::string> words;  // the words after the program name, unexpanded
    bool utf8 = false;               // run in C.UTF-8 rather than C
};

// Parses DATA into INPUT; false when a word would hold a NUL byte.
inline bool parse_fuzz_input(const std::string& data, fuzz_input& input) {
    input = {};
    std::string current;
    for (char c : data) {
        if (c == '\0') return false;
        if (c != '\n') {
            current += c;
            continue;
        }
        input.words.push_back(current);
        current.clear();
    }
    if (!current.empty()) input.words.push_back(current);
    if (!input.words.empty() && input.words[0] == "@@utf8") {
        input.utf8 = true;
        input.words.erase(input.words.begin());
    }
    return true;
}

// Empty when a run that exited with STATUS, writing OUT and ERR, kept every
// promise of the program: status 0, 1 or 2, nothing on standard output, and
// one line under the program's name exactly when the status is 2.
// Otherwise what broke.
inline std::string run_violation(int status, const std::string& out, const std::string& err) {
    if (status < 0 || status > 2) return "exit status " + std::to_string(status);
    if (!out.empty()) return "wrote on standard output";
    if (err.empty()) return status == 2 ? "status 2 without a diagnostic" : "";
    if (status != 2) return "a diagnostic with status " + std::to_string(status);
    if (err.compare(0, 6, "test: ") != 0) return "diagnostic not under the program name";
    if (err.find('\n') != err.size() - 1) return "not exactly one line on standard error";
    return "";
}

}  // namespace evaltest

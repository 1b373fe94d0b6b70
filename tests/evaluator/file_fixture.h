// SPDX-License-Identifier: MIT
// A temporary folder of files of every kind for the file tests, and runs of
// the program as an unprivileged user.
#pragma once
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/evaluator/run_test_program.h"
#include "tests/testkit/run_program.h"

namespace evaltest {

inline void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Sets PATH's access and modification times to the nanosecond.
inline void set_times(const std::string& path, timespec atime, timespec mtime) {
    timespec times[2] = {atime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class file_fixture : public ::testing::Test {
protected:
    testkit::temp_dir dir;

    std::string at(const std::string& name) const { return dir / name; }

    void SetUp() override {
        // Searchable by the unprivileged user of the access tests.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        write_file(at("file"), "content\n");
        write_file(at("empty"), "");
        ASSERT_EQ(mkdir(at("dir").c_str(), 0755), 0);
        ASSERT_EQ(symlink("file", at("link").c_str()), 0);
        ASSERT_EQ(symlink("missing", at("dangling").c_str()), 0);
        ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
        ASSERT_EQ(link(at("file").c_str(), at("hard").c_str()), 0);
        make_socket(at("socket"));
    }

    static void make_socket(const std::string& path) {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        path.copy(addr.sun_path, path.size());
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(s);
    }
};

// The words that run the program as user nobody and group nogroup, or an
// empty vector when we are not root (then we are unprivileged already).
inline bool unprivileged_runner(std::vector<std::string>& prefix) {
    prefix.clear();
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0 || getpwnam("nobody") == nullptr ||
        getgrnam("nogroup") == nullptr)
        return false;
    prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    return true;
}

// Runs the program with ARGS through PREFIX (see unprivileged_runner).
// EXTRA_ENV entries are added to the program's environment.
inline testkit::run_result run_through(const std::vector<std::string>& prefix,
                                       const words& args,
                                       const std::vector<std::string>& extra_env = {}) {
    testkit::run_options o = c_locale_options();
    o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
    if (prefix.empty()) return run_test(args, o);
    std::vector<std::string> all(prefix.begin() + 1, prefix.end());
    all.push_back(testkit::required_env("TEST_PROGRAM"));
    all.insert(all.end(), args.begin(), args.end());
    o.argv0.clear();
    return testkit::run_program(prefix[0], all, o);
}

}  // namespace evaltest

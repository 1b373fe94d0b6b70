// SPDX-License-Identifier: MIT
// A temporary folder of the fixture files for the file tests, and runs of
// the program as an unprivileged user.
#pragma once
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/evaluator/fixture_files.h"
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
        ASSERT_TRUE(make_fixture_files(dir.path())) << strerror(errno);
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

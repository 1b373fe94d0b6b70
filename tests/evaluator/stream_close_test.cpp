// SPDX-License-Identifier: MIT
// Closing the standard streams at exit, through the built program: its
// standard output closed, full, a broken pipe or failing to close, and its
// standard error closed or failing to close.  The stream-level rules are
// tested in tests/support/stdout_close_test.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>


#include <gtest/gtest.h>

#include "tests/evaluator/run_test_program.h"

namespace {

using evaltest::line;

TEST(ExitStreamsTest, StandardOutputClosed) {
    testkit::run_options o = evaltest::c_locale_options();
    o.close_stdout = true;
    evaltest::expect_outcomes({
        {{"x"}, 0, ""},
        {{""}, 1, ""},
        {{"a", "b"}, 2, line("missing argument after 'b'")},
    }, o);
}

TEST(ExitStreamsTest, StandardOutputFull) {
    testkit::run_options o = evaltest::c_locale_options();
    o.stdout_path = "/dev/full";
    evaltest::expect_outcomes({
        {{"x"}, 0, ""},
        {{"-n", ""}, 1, ""},
        {{"1", "-eq", "x"}, 2, line("invalid integer 'x'")},
    }, o);
}

TEST(ExitStreamsTest, StandardOutputBrokenPipe) {
    // Nothing is ever written there, so nothing is lost.
    testkit::run_options o = evaltest::c_locale_options();
    o.broken_stdout_pipe = true;
    evaltest::expect_outcomes({
        {{"x"}, 0, ""},
        {{""}, 1, ""},
        {{"a", "b"}, 2, line("missing argument after 'b'")},
    }, o);
}

TEST(ExitStreamsTest, StandardErrorClosed) {
    testkit::run_options o = evaltest::c_locale_options();
    o.close_stderr = true;
    evaltest::expect_outcomes({
        {{"x"}, 0, ""},
        {{""}, 1, ""},
        // The diagnostic is lost, and that is a failure of its own.
        {{"a", "b"}, 2, ""},
        {{"1", "-eq", "x"}, 2, ""},
    }, o);
}

TEST(ExitStreamsTest, BothStandardStreamsClosed) {
    testkit::run_options o = evaltest::c_locale_options();
    o.close_stdout = true;
    o.close_stderr = true;
    evaltest::expect_outcomes({{{"x"}, 0, ""}, {{""}, 1, ""}, {{"a", "b"}, 2, ""}}, o);
}

// The close of one stream fails with ERRNO, through a preloaded fclose.
testkit::run_options failing_close(int fd, int error_number) {
    testkit::run_options o = evaltest::c_locale_options();
    o.env.push_back("LD_PRELOAD=" + testkit::required_env("CLOSE_FAILURE_PRELOAD"));
    o.env.push_back("FAIL_FCLOSE_FD=" + std::to_string(fd));
    o.env.push_back("FAIL_FCLOSE_ERRNO=" + std::to_string(error_number));
    // The sanitizer runtime would otherwise insist on coming first.
    o.env.push_back("ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0");
    return o;
}

TEST(ExitStreamsTest, StandardOutputCloseFails) {
    for (int e : {EIO, ENOSPC, EPIPE}) {
        std::string write_error = line(std::string("write error: ") + strerror(e));
        evaltest::expect_outcomes({
            {{"x"}, 2, write_error},
            {{""}, 2, write_error},
            // The diagnostic comes first; the lost output is still reported.
            {{"a", "b"}, 2, line("missing argument after 'b'") + write_error},
        }, failing_close(1, e));
    }
    // A descriptor already closed, with nothing pending, loses nothing.
    evaltest::expect_outcomes({{{"x"}, 0, ""}, {{""}, 1, ""}}, failing_close(1, EBADF));
}

TEST(ExitStreamsTest, StandardErrorCloseFails) {
    evaltest::expect_outcomes({
        {{"x"}, 2, ""},
        {{""}, 2, ""},
        {{"a", "b"}, 2, line("missing argument after 'b'")},
    }, failing_close(2, EIO));
    evaltest::expect_outcomes({{{"x"}, 0, ""}}, failing_close(2, EBADF));
}

}  // namespace

// SPDX-License-Identifier: MIT
// Closing the standard streams at exit: every row of the failure table on
// streams made to fail, and the built program with its standard output
// closed, full, a broken pipe or failing to close, and its standard error
// closed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/stdout_close.h"
#include "tests/evaluator/run_test_program.h"

namespace {

// A stream whose write and close fail with the given error numbers (0: succeed).
struct failing_cookie {
    int write_errno;
    int close_errno;
};

ssize_t cookie_write(void* c, const char*, size_t size) {
    auto* cookie = static_cast<failing_cookie*>(c);
    if (cookie->write_errno) { errno = cookie->write_errno; return -1; }
    return (ssize_t)size;
}

int cookie_close(void* c) {
    auto* cookie = static_cast<failing_cookie*>(c);
    if (cookie->close_errno) { errno = cookie->close_errno; return -1; }
    return 0;
}

FILE* failing_stream(failing_cookie* cookie) {
    cookie_io_functions_t io{};
    io.write = cookie_write;
    io.close = cookie_close;
    return fopencookie(cookie, "w", io);
}

TEST(CloseOutputStreamTest, NothingWrittenValidDescriptor) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(close_output_stream(f), 0);
}

TEST(CloseOutputStreamTest, WrittenAndFlushedCleanly) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("data", f);
    EXPECT_EQ(close_output_stream(f), 0);
}

TEST(CloseOutputStreamTest, ClosedDescriptorNothingPendingIsNoError) {
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    ASSERT_NE(f, nullptr);
    close(fd);
    EXPECT_EQ(close_output_stream(f), 0);
}

TEST(CloseOutputStreamTest, ClosedDescriptorWithPendingOutput) {
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    close(fd);
    errno = 0;
    EXPECT_EQ(close_output_stream(f), EOF);
    EXPECT_EQ(errno, EBADF);
}

TEST(CloseOutputStreamTest, FlushFailsWithNoSpace) {
    FILE* f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    errno = 0;
    EXPECT_EQ(close_output_stream(f), EOF);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(CloseOutputStreamTest, CloseFailsWithOtherThanBadDescriptor) {
    for (int e : {EIO, ENOSPC, EPIPE}) {
        failing_cookie cookie{0, e};
        FILE* f = failing_stream(&cookie);
        ASSERT_NE(f, nullptr);
        errno = 0;
        EXPECT_EQ(close_output_stream(f), EOF) << strerror(e);
        EXPECT_EQ(errno, e);
    }
}

TEST(CloseOutputStreamTest, CloseFailsWithBadDescriptor) {
    failing_cookie cookie{0, EBADF};
    FILE* f = failing_stream(&cookie);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(close_output_stream(f), 0);
}

// Rows where pending output or an earlier error changes what a failed close
// means.
TEST(CloseOutputStreamTest, FailedCloseAfterOutputOrAnError) {
    struct row {
        const char* what;
        bool pending;
        bool error_indicator;
        int close_errno;
        int expected_errno;
    };
    const row rows[] = {
        {"EBADF with output pending", true, false, EBADF, EBADF},
        {"EIO after the error indicator", false, true, EIO, EIO},
        {"EBADF after the error indicator", false, true, EBADF, EBADF},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        failing_cookie cookie{0, r.close_errno};
        FILE* f = failing_stream(&cookie);
        ASSERT_NE(f, nullptr);
        if (r.pending) fputs("data", f);
        // Reading a write-only stream sets its error indicator.
        if (r.error_indicator) {
            ASSERT_EQ(fgetc(f), EOF);
        }
        ASSERT_EQ(ferror(f) != 0, r.error_indicator);
        errno = 0;
        EXPECT_EQ(close_output_stream(f), EOF);
        EXPECT_EQ(errno, r.expected_errno);
    }
}

TEST(CloseOutputStreamTest, FlushIntoPipeWithoutReader) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    FILE* f = fdopen(p[1], "w");
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    errno = 0;
    int result = close_output_stream(f);
    int error_number = errno;
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(result, EOF);
    EXPECT_EQ(error_number, EPIPE);
}

TEST(CloseOutputStreamTest, ErrorIndicatorSetCloseSucceeds) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    FILE* w = fdopen(dup(fileno(f)), "w");
    ASSERT_NE(w, nullptr);
    fclose(f);
    // Reading a write-only stream sets its error indicator.
    EXPECT_EQ(fgetc(w), EOF);
    ASSERT_TRUE(ferror(w));
    errno = EINVAL;
    EXPECT_EQ(close_output_stream(w), EOF);
    EXPECT_EQ(errno, 0);
}

TEST(CloseOutputStreamTest, ErrorIndicatorSetAndFlushFails) {
    FILE* f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    EXPECT_NE(fflush(f), 0);
    ASSERT_TRUE(ferror(f));
    fputs("more", f);
    errno = 0;
    EXPECT_EQ(close_output_stream(f), EOF);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(CloseStreamFileTest, FlushErrorOutlivesTheClose) {
    failing_cookie cookie{ENOSPC, 0};
    FILE* f = failing_stream(&cookie);
    ASSERT_NE(f, nullptr);
    fputs("lost", f);
    errno = 0;
    // A stream without a descriptor goes straight to fclose, which flushes.
    EXPECT_EQ(close_stream_file(f), EOF);

    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    fputs("lost", full);
    errno = 0;
    EXPECT_EQ(close_stream_file(full), EOF);
    EXPECT_EQ(errno, ENOSPC);
}

// --- the built program ---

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

// Runs the program with standard output on a pipe whose reader has gone.
int run_with_broken_pipe(const std::vector<std::string>& args) {
    int p[2];
    if (pipe(p) != 0) return -1;
    close(p[0]);
    std::string program = testkit::required_env("TEST_PROGRAM");
    std::vector<std::string> argv_strings{"test"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(p[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(p[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ExitStreamsTest, StandardOutputBrokenPipe) {
    // Nothing is ever written there, so nothing is lost.
    EXPECT_EQ(run_with_broken_pipe({"x"}), 0);
    EXPECT_EQ(run_with_broken_pipe({""}), 1);
    EXPECT_EQ(run_with_broken_pipe({"a", "b"}), 2);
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

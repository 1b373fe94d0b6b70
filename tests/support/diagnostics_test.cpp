// SPDX-License-Identifier: MIT
// The program name, the diagnostic line, and the two routines that build
// its message: the "%s"-only fast path and the general engine path.
#include "support/diagnostics.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/fail_alloc.h"
#include "tests/testkit/run_program.h"

namespace {

// Restores libc's two program names after each test that changes them.
class ProgramName : public ::testing::Test {
protected:
    void SetUp() override {
        saved_name_ = program_invocation_name;
        saved_short_ = program_invocation_short_name;
    }
    void TearDown() override {
        program_invocation_name = saved_name_;
        program_invocation_short_name = saved_short_;
    }
    char* saved_name_ = nullptr;
    char* saved_short_ = nullptr;
};

TEST_F(ProgramName, DerivedFromArgv0) {
    struct {
        const char* argv0;
        size_t name_offset;   // where the stored name starts inside argv0
        bool short_name_set;  // program_invocation_short_name set as well
    } const cases[] = {
        {"test", 0, false},
        {"/usr/bin/test", 0, false},
        {"/build/src/.libs/lt-test", 20, true},
        {"/build/src/.libs/test", 17, false},
        {".libs/lt-test", 0, false},          // only five characters before the slash
        {"/x/.libs/lt-", 12, true},           // the empty name
        {"/.libs/lt-x", 10, true},            // exactly six characters before it
        {"a.libs/lt-x", 0, false},            // six, but not "/.libs/"
        {"/a/.libs/x/lt-y", 0, false},        // only the last slash counts
        {"/a/.libs/", 9, false},
        {"/a/.libs/lt-lt-y", 12, true},       // one "lt-" removed
        {"", 0, false},
    };
    for (const auto& c : cases) {
        program_invocation_short_name = const_cast<char*>("untouched");
        record_program_name(c.argv0);
        EXPECT_EQ(program_invocation_name, c.argv0 + c.name_offset) << c.argv0;
        if (c.short_name_set)
            EXPECT_EQ(program_invocation_short_name, c.argv0 + c.name_offset) << c.argv0;
        else
            EXPECT_STREQ(program_invocation_short_name, "untouched") << c.argv0;
    }
}

char* format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char* s = format_to_new_string(fmt, args);
    va_end(args);
    return s;
}

char* concat(size_t n, ...) {
    va_list args;
    va_start(args, n);
    char* s = concat_strings_va(n, args);
    va_end(args);
    return s;
}

// The result of FMT, and how many allocations it took.
struct formatted {
    std::string text;
    bool null = false;
    int err = 0;
    long allocations = 0;
};

template <typename... A>
formatted format_counted(const char* fmt, A... a) {
    formatted f;
    fail_alloc_arm(0);
    errno = 0;
    char* s = format(fmt, a...);
    f.err = errno;
    f.allocations = fail_alloc_count();
    if (s)
        f.text = s;
    f.null = s == nullptr;
    free(s);
    return f;
}

// Formats made only of "%s" take the fast path: one block of the exact size,
// and the strings copied as they are; anything else goes to the engine,
// which needs a first block and the shrink.
TEST(FormatToNewString, FastPathOnlyForPlainStrings) {
    formatted f = format_counted("%s%s", "ab", "");
    EXPECT_EQ(f.text, "ab");
    EXPECT_EQ(f.allocations, 1);
    f = format_counted("");
    EXPECT_FALSE(f.null);
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(f.allocations, 1);
    f = format_counted("%s", "100%d %s");
    EXPECT_EQ(f.text, "100%d %s");
    EXPECT_EQ(f.allocations, 1);
    f = format_counted("%s%s%s%s%s%s%s%s%s%s", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j");
    EXPECT_EQ(f.text, "abcdefghij");
    EXPECT_EQ(f.allocations, 1);

    struct {
        const char* format;
        const char* text;
    } const engine_cases[] = {
        {"%s: %s", "ab: "},
        {"%5s", "   ab"},
        {"%s%s ", "ab "},
        {" %s", " ab"},
        {"%-s%s", "ab"},
        {"%1$s%2$s", "ab"},
        {"%%", "%"},
    };
    for (const auto& c : engine_cases) {
        f = format_counted(c.format, "ab", "");
        EXPECT_EQ(f.text, c.text) << c.format;
        EXPECT_GE(f.allocations, 2) << c.format << " took the fast path";
    }
}

TEST(FormatToNewString, RefusalsKeepTheEnginesErrno) {
    struct {
        const char* format;
        int err;
    } const cases[] = {
        {"%y", EINVAL},
        {"%s%", EINVAL},
        {"%1$d %1$s", EINVAL},
        {"%2147483648s", EOVERFLOW},
    };
    for (const auto& c : cases) {
        formatted f = format_counted(c.format, "x");
        EXPECT_TRUE(f.null) << c.format;
        EXPECT_EQ(f.err, c.err) << c.format;
    }
}

TEST(ConcatStrings, JoinsWithoutSeparator) {
    char* s = concat(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    s = concat(4, "one", "", "two", " three");
    EXPECT_STREQ(s, "onetwo three");
    free(s);
}

// 33 copies of a 64 MiB string add up to more than INT_MAX bytes.
TEST(ConcatStrings, OverflowAllocatesNothing) {
    const size_t piece = size_t{64} << 20;
    char* big = static_cast<char*>(malloc(piece + 1));
    ASSERT_NE(big, nullptr);
    memset(big, 'x', piece);
    big[piece] = '\0';
    fail_alloc_arm(0);
    errno = 0;
    char* s = concat(33, big, big, big, big, big, big, big, big, big, big, big, big, big, big, big,
                     big, big, big, big, big, big, big, big, big, big, big, big, big, big, big,
                     big, big, big);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(fail_alloc_count(), 0);
    // 32 copies come to exactly INT_MAX + 1 bytes, the smallest total refused.
    errno = 0;
    s = concat(32, big, big, big, big, big, big, big, big, big, big, big, big, big, big, big,
               big, big, big, big, big, big, big, big, big, big, big, big, big, big, big,
               big, big);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(fail_alloc_count(), 0);
    free(big);
}

// The diagnostic line as the driver, started like the utility, writes it.
testkit::run_result report(const std::vector<std::string>& args, const std::string& argv0 = "test",
                           const std::vector<std::string>& env = {}) {
    testkit::run_options options;
    options.argv0 = argv0;
    options.env = env;
    return testkit::run_program(testkit::required_env("DIAG_DRIVER"), args, options);
}

TEST(ReportError, LineUnderTheProgramName) {
    struct {
        const char* argv0;
        std::vector<std::string> args;
        int status;
        const char* err;
        const char* out;
    } const cases[] = {
        {"test", {"0", "0", "extra argument %s", "'x'"}, 0, "test: extra argument 'x'\n", "returned\n"},
        {"/usr/bin/test", {"0", "0", "%s expected, found %s", "')'", "'y'"}, 0,
         "/usr/bin/test: ')' expected, found 'y'\n", "returned\n"},
        {"/build/src/.libs/lt-test", {"0", "0", "%s: %s", "a", "b"}, 0, "test: a: b\n", "returned\n"},
        {"/x/.libs/lt-", {"0", "0", "m"}, 0, ": m\n", "returned\n"},
        // A '%' in the message is printed, never read as a directive again.
        {"test", {"0", "0", "%s", "100%d %s"}, 0, "test: 100%d %s\n", "returned\n"},
        {"test", {"0", "0", "[%s] 100%%", "%n"}, 0, "test: [%n] 100%\n", "returned\n"},
        // The system's text for a nonzero errnum, and exit with a nonzero status.
        {"test", {"3", "2", "cannot open %s", "f"}, 3, "test: cannot open f: No such file or directory\n", ""},
        {"test", {"1", "0", "bad"}, 1, "test: bad\n", ""},
    };
    for (const auto& c : cases) {
        testkit::run_result r = report(c.args, c.argv0);
        EXPECT_EQ(r.signal, 0) << c.args[2];
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
        EXPECT_EQ(r.out, c.out) << c.args[2];
    }
}

// A format the engine refuses: the fixed message with the errno's text, and
// abort, whatever the status asked for.
TEST(ReportError, UnformattableMessageAborts) {
    struct {
        std::vector<std::string> args;
        const char* err;
    } const cases[] = {
        {{"0", "0", "%y"}, "test: unable to display error message: Invalid argument\n"},
        {{"1", "2", "%1$s %1$d", "x"}, "test: unable to display error message: Invalid argument\n"},
        {{"0", "0", "%2147483648s", "x"}, "test: unable to display error message: Value too large for defined data type\n"},
    };
    for (const auto& c : cases) {
        testkit::run_result r = report(c.args);
        EXPECT_EQ(r.signal, SIGABRT) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
        EXPECT_EQ(r.out, "") << c.args[2];
    }
}

// Memory exhaustion while formatting, on either path: "memory exhausted"
// and the fatal status 2, never the "unable to display" abort.
TEST(ReportError, MemoryExhaustionExitsWithFailureStatus) {
    struct {
        const char* format;
        const char* fail;  // which allocation fails
        bool survives;     // the engine's shrink may fail: the larger block serves
    } const cases[] = {
        {"%s", "FAIL_ALLOC_NTH=1", false},
        {"%s: %s", "FAIL_ALLOC_NTH=1", false},
        {"%5s", "FAIL_ALLOC_NTH=1", false},
        {"%1$s", "FAIL_ALLOC_NTH=1", false},
        {"%s: %s", "FAIL_ALLOC_NTH=2", true},
    };
    for (const auto& c : cases) {
        testkit::run_result r = report({"0", "0", c.format, "x", "y"}, "test", {c.fail});
        EXPECT_EQ(r.signal, 0) << c.format << " " << c.fail;
        if (c.survives) {
            EXPECT_EQ(r.status, 0) << c.format << " " << c.fail;
            EXPECT_EQ(r.out, "returned\n") << c.format << " " << c.fail;
        } else {
            EXPECT_EQ(r.status, 2) << c.format << " " << c.fail;
            EXPECT_EQ(r.err, "test: memory exhausted\n") << c.format << " " << c.fail;
            EXPECT_EQ(r.out, "") << c.format << " " << c.fail;
        }
    }
}

// A null argv[0]: the fixed untranslated line, nothing else, and abort.
// Run in a child process of our own, where argv[0] really is null.
TEST(ReportError, NullArgv0Aborts) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        record_program_name(nullptr);
        _exit(0);  // not reached when the name is refused
    }
    close(pipe_ends[1]);
    std::string err;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(err, "A NULL argv[0] was passed through an exec system call.\n");
    EXPECT_EQ(err.size(), 55u);
}

// The same started through exec with an empty argument vector.  Linux since
// 5.18 hands such a program one empty argument instead of none, so there the
// name is simply empty; a kernel that passes a null argv[0] must see the abort.
TEST(ReportError, EmptyArgumentVector) {
    testkit::run_options options;
    options.no_argv = true;
    testkit::run_result r = testkit::run_program(testkit::required_env("DIAG_DRIVER"), {}, options);
    if (r.signal != 0) {
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_EQ(r.err, "A NULL argv[0] was passed through an exec system call.\n");
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "name []\n");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

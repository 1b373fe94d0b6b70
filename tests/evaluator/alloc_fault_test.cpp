// SPDX-License-Identifier: MIT
// Allocation failure injected at each allocation of a run in turn: the run
// either ends as it does without the fault, or with exactly one
// "memory exhausted" line and status 2.  Never a crash, never a second line.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/evaluator/run_test_program.h"
#include "tests/testkit/run_program.h"

namespace {

struct fault_run {
    evaltest::words args;
    const char* locale;
};

long read_count(const std::string& path) {
    std::ifstream in(path);
    long n = -1;
    in >> n;
    return n;
}

TEST(AllocationFaultTest, EveryAllocationOfEachRun) {
    const std::string program = testkit::required_env("TEST_FAULTY_PROGRAM");
    testkit::temp_dir dir;
    const std::string count_file = dir / "count";
    const std::string long_word(300, 'x');
    const std::string long_multibyte = std::string(200, 'a') + std::string(100, '\xe9');
    const std::vector<fault_run> runs = {
        {{"a", "b"}, "C"},
        {{"a", long_word}, "C"},
        {{"a", long_multibyte}, "C.UTF-8"},
        {{"(", "a", "b", "c", "d", "e"}, "C"},
        {{"(", "a", long_word, "c", "d", "e"}, "C.UTF-8"},
        {{"(", long_word, "b", "c", "d", "e"}, "C"},
        {{"1", "-eq", long_word}, "C"},
        {{"-q", "x"}, "C.UTF-8"},
        {{"a", "=", "a", long_word}, "C"},
        {{"-l", "a", "-ef", "b"}, "C"},
        {{"a", "-a", "(", "b"}, "C"},
        {{"x", "-a", "-n", "y"}, "C"},
    };
    long total_failures_seen = 0;
    for (const fault_run& run : runs) {
        SCOPED_TRACE(evaltest::show(run.args) + " in " + run.locale);
        // The run with its Nth allocation failed; 0 fails none.
        auto failing_at = [&](long nth) {
            testkit::run_options o = evaltest::c_locale_options();
            o.env = {std::string("LC_ALL=") + run.locale, "ALLOC_COUNT_FILE=" + count_file,
                     "FAIL_ALLOC_NTH=" + std::to_string(nth)};
            return testkit::run_program(program, run.args, o);
        };
        std::remove(count_file.c_str());
        testkit::run_result clean = failing_at(0);
        long allocations = read_count(count_file);
        ASSERT_GE(allocations, 0);
        ASSERT_EQ(clean.signal, 0);
        for (long n = 1; n <= allocations; n++) {
            testkit::run_result r = failing_at(n);
            EXPECT_EQ(r.signal, 0) << "allocation " << n << "\n" << r.err;
            EXPECT_EQ(r.out, "");
            bool as_without = r.status == clean.status && r.err == clean.err;
            bool exhausted = r.status == 2 && r.err == "test: memory exhausted\n";
            EXPECT_TRUE(as_without || exhausted)
                << "allocation " << n << ": status " << r.status << "\n" << r.err;
            total_failures_seen += exhausted;
        }
    }
    // The injection reached the program at all.
    EXPECT_GT(total_failures_seen, 0);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Checked allocation.  In-process: the size-0 rules, with allocations counted
// and failed by the fault-injection wrappers.  Black-box: the driver program,
// whose Nth allocation fails, must end with exactly one line and status 2.
#include "support/checked_alloc.h"
#include "support/failure_exit_status.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/support/quote_test_locale.h"
#include "tests/testkit/fail_alloc.h"
#include "tests/testkit/run_program.h"

TEST(CheckedAlloc, SizeZeroNeverDies) {
    // A null from malloc(0) is passed on, not taken for exhaustion.
    fail_alloc_arm(1);
    EXPECT_EQ(must_alloc(0), nullptr);
    EXPECT_TRUE(fail_alloc_fired());
    fail_alloc_arm(1);
    EXPECT_EQ(must_realloc(nullptr, 0), nullptr);
    EXPECT_TRUE(fail_alloc_fired());
    fail_alloc_arm(0);
    free(must_alloc(0));
}

TEST(CheckedAlloc, ReallocToZeroFreesWithoutRealloc) {
    fail_alloc_arm(0);
    void* block = must_alloc(32);
    ASSERT_NE(block, nullptr);
    long before = fail_alloc_count();
    // LeakSanitizer reports the block in the sanitized build if not freed.
    EXPECT_EQ(must_realloc(block, 0), nullptr);
    EXPECT_EQ(fail_alloc_count(), before) << "realloc must not be called";
}

TEST(CheckedAlloc, ReallocKeepsContents) {
    char* block = (char*)must_realloc(nullptr, 4);
    ASSERT_NE(block, nullptr);
    memcpy(block, "abc", 4);
    block = (char*)must_realloc(block, 4096);
    EXPECT_STREQ(block, "abc");
    free(block);
}

TEST(CheckedAllocDeathTest, FailureEndsWithFailureStatus) {
    EXPECT_EXIT({ fail_alloc_arm(1); must_alloc(10); }, testing::ExitedWithCode(1), ": memory exhausted\n$");
    EXPECT_EXIT({ fail_alloc_arm(1); must_realloc(nullptr, 10); }, testing::ExitedWithCode(1), ": memory exhausted\n$");
    void* block = must_alloc(8);
    EXPECT_EXIT({ fail_alloc_arm(1); must_realloc(block, 100); }, testing::ExitedWithCode(1), ": memory exhausted\n$");
    free(block);
    EXPECT_EXIT({ failure_exit_status = 7; die_out_of_memory(); }, testing::ExitedWithCode(7), ": memory exhausted\n$");
}

namespace {

const char* const NAME = "/opt/quill/bin/test";

testkit::run_result run_driver(const std::vector<std::string>& args, long fail_nth,
                               const std::string& locale = "C") {
    testkit::run_options options;
    options.argv0 = NAME;
    options.env = {"FAIL_ALLOC_NTH=" + std::to_string(fail_nth), "LC_ALL=" + locale};
    options.unset = {"LANGUAGE"};
    return testkit::run_program(testkit::required_env("ALLOC_DRIVER"), args, options);
}

}  // namespace

// Fail each allocation in turn, SQLite style, until the action completes:
// every failure is one line under the program's name, status 2, no output.
TEST(CheckedAllocProgram, EveryFailingAllocationIsOneLine) {
    const std::vector<std::vector<std::string>> actions = {
        {"quote", "300"}, {"slot", "40"}, {"alloc", "100"}, {"realloc", "100"}};
    for (const auto& action : actions) {
        SCOPED_TRACE(action[0]);
        long nth = 1;
        for (;; nth++) {
            ASSERT_LT(nth, 20) << "the action never completed";
            testkit::run_result r = run_driver(action, nth);
            if (r.status == 0) {
                EXPECT_NE(r.out, "");
                EXPECT_EQ(r.err, "");
                break;
            }
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 2) << "allocation " << nth;
            EXPECT_EQ(r.err, std::string(NAME) + ": memory exhausted\n") << "allocation " << nth;
            EXPECT_EQ(r.out, "") << "allocation " << nth;
        }
        EXPECT_GT(nth, 1) << "the action allocated nothing";
    }
}

TEST(CheckedAllocProgram, QuotingShortTextAllocatesNothingInSlotZero) {
    // Slot 0 holds 10 quoted bytes statically; slot 1 needs its table and a buffer.
    testkit::run_result r = run_driver({"quote", "10"}, 3);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "12 12\n");
}

TEST(CheckedAllocProgram, StatusBeforeItIsSetIsOne) {
    testkit::run_result r = run_driver({"--keep-status", "alloc", "100"}, 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(NAME) + ": memory exhausted\n");
}

TEST(CheckedAllocProgram, SlotIntMaxIsMemoryExhausted) {
    testkit::run_result r = run_driver({"slot", "2147483647"}, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(NAME) + ": memory exhausted\n");
    EXPECT_EQ(r.out, "");
}

TEST(CheckedAllocProgram, MessageIsTranslated) {
    testkit::run_result r = run_driver({"alloc", "100"}, 1, catalogue_locale());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(NAME) + ": m\xC3\xA9moire \xC3\xA9puis\xC3\xA9" "e\n");
}

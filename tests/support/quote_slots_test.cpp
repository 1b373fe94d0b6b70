// SPDX-License-Identifier: MIT
// The quoting slots: how the table and the slot buffers grow, which strings
// stay valid, a slot's own string quoted again, errno, and the two fatal slot
// numbers.  Allocations are counted through the fault-injection wrappers this
// test is linked with.
#include "support/quote_slots.h"
#include "support/quote_slots_internals.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <string.h>

#include <string>

#include "support/quote_engine.h"
#include "tests/support/quote_test_locale.h"
#include "tests/testkit/fail_alloc.h"

// One walk through the store's life from its initial state; each step
// depends on the ones before, so they stay in one test.
TEST(QuoteSlots, GrowthFromInitialState) {
    ASSERT_TRUE(use_locale("C"));
    ASSERT_EQ(slot_table, initial_slot) << "the store must be fresh: run this test in its own process";
    ASSERT_EQ(slot_count, 1);

    // Short renderings in slot 0 use the static buffer and allocate nothing.
    fail_alloc_arm(0);
    char* abc = quote_operand("abc");
    EXPECT_EQ(abc, initial_slot_buffer);
    EXPECT_STREQ(abc, "'abc'");
    EXPECT_EQ(quote_operand("def"), abc);
    EXPECT_STREQ(abc, "'def'");
    std::string longest_fitting(INITIAL_SLOT_SIZE - 3, 'y');  // 255 bytes quoted
    EXPECT_EQ(quote_operand(longest_fitting.c_str()), initial_slot_buffer);
    EXPECT_EQ(fail_alloc_count(), 0);

    // 300 bytes need 302 + 1: one new buffer of exactly that size.  The
    // static buffer is not freed (ASan, or glibc, would abort on it).
    std::string xs(300, 'x');
    char* long_one = quote_operand(xs.c_str());
    EXPECT_NE(long_one, initial_slot_buffer);
    EXPECT_EQ(slot_table[0].capacity, 303u);
    EXPECT_EQ(std::string(long_one), "'" + xs + "'");
    EXPECT_EQ(fail_alloc_count(), 1);
    EXPECT_EQ(slot_table, initial_slot);

    // Later short renderings keep the larger buffer: it never shrinks.
    EXPECT_EQ(quote_operand("ab"), long_one);
    EXPECT_EQ(slot_table[0].capacity, 303u);
    char* zero = quote_operand("zero");

    // Slot 1: the table becomes exactly two records (one allocation), slot 0
    // keeps its buffer, and slot 1 gets exactly 6 bytes (one more).
    fail_alloc_arm(0);
    char* one = quote_operand_in_slot(1, "one");
    EXPECT_STREQ(one, "'one'");
    EXPECT_EQ(slot_count, 2);
    EXPECT_NE(slot_table, initial_slot);
    EXPECT_EQ(slot_table[0].storage, long_one);
    EXPECT_EQ(slot_table[0].capacity, 303u);
    EXPECT_EQ(slot_table[1].storage, one);
    EXPECT_EQ(slot_table[1].capacity, 6u);
    EXPECT_EQ(fail_alloc_count(), 2);
    EXPECT_STREQ(zero, "'zero'") << "slot 0's string must survive a use of slot 1";

    // Slot 3: exactly four records, slot 2 left empty, one reallocation.
    fail_alloc_arm(0);
    char* three = quote_operand_in_slot(3, "3");
    EXPECT_EQ(slot_count, 4);
    EXPECT_EQ(slot_table[2].capacity, 0u);
    EXPECT_EQ(slot_table[2].storage, nullptr);
    EXPECT_EQ(slot_table[3].capacity, 4u);
    EXPECT_EQ(fail_alloc_count(), 2);
    EXPECT_STREQ(zero, "'zero'");
    EXPECT_STREQ(one, "'one'");
    EXPECT_STREQ(three, "'3'");

    // A slot's buffer grows to its longest rendering and stays there; a
    // slot within the table costs no table growth.
    fail_alloc_arm(0);
    char* longer = quote_operand_in_slot(1, "a longer text");
    EXPECT_EQ(slot_table[1].capacity, 16u);
    EXPECT_EQ(fail_alloc_count(), 1);
    EXPECT_EQ(quote_operand_in_slot(1, "s"), longer);
    EXPECT_STREQ(longer, "'s'");
    EXPECT_EQ(slot_table[1].capacity, 16u);
    EXPECT_EQ(fail_alloc_count(), 1);
    EXPECT_EQ(slot_count, 4);

    // Slot 2 starts empty: even the empty text is measured and allocated.
    fail_alloc_arm(0);
    EXPECT_STREQ(quote_operand_in_slot(2, ""), "''");
    EXPECT_EQ(slot_table[2].capacity, 3u);
    EXPECT_EQ(fail_alloc_count(), 1);
}

// errno survives quoting, whatever the libc calls inside set it to.
TEST(QuoteSlots, KeepsErrno) {
    ASSERT_TRUE(use_locale("C.UTF-8"));
    const char* invalid = "\xFF\xC3(";
    // The engine itself does change errno here (invalid bytes), so the
    // front ends have something to restore.
    errno = 0;
    char scratch[32];
    render_quoted(scratch, sizeof scratch, invalid);
    ASSERT_NE(errno, 0);

    std::string long_text(400, 'q');
    errno = EXDEV;
    EXPECT_STREQ(quote_operand(invalid), "\xE2\x80\x98\\377\\303(\xE2\x80\x99");
    EXPECT_EQ(errno, EXDEV);
    errno = ENOTDIR;
    quote_operand_in_slot(5, (long_text + "\xFF").c_str());
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    quote_operand("plain");
    EXPECT_EQ(errno, 0);
}

TEST(QuoteSlotsDeathTest, NegativeSlotAbortsSilently) {
    EXPECT_EXIT(quote_operand_in_slot(-1, "x"), testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(quote_operand_in_slot(INT_MIN, "x"), testing::KilledBySignal(SIGABRT), "^$");
}

// INT_MAX + 1 slots cannot be counted: reported as memory exhaustion, with
// failure_exit_status (still 1 here: nothing has set it).
TEST(QuoteSlotsDeathTest, SlotIntMaxIsMemoryExhausted) {
    ASSERT_TRUE(use_locale("C"));
    EXPECT_EXIT(quote_operand_in_slot(INT_MAX, "x"), testing::ExitedWithCode(1), ": memory exhausted\n$");
}

// A failing allocation for the table or a slot buffer ends the process.
TEST(QuoteSlotsDeathTest, AllocationFailureIsFatal) {
    ASSERT_TRUE(use_locale("C"));
    EXPECT_EXIT({ fail_alloc_arm(1); quote_operand_in_slot(7, "x"); },
                testing::ExitedWithCode(1), ": memory exhausted\n$");
    EXPECT_EXIT({ fail_alloc_arm(2); quote_operand_in_slot(7, "x"); },
                testing::ExitedWithCode(1), ": memory exhausted\n$");
    std::string xs(300, 'x');
    EXPECT_EXIT({ fail_alloc_arm(1); quote_operand(xs.c_str()); },
                testing::ExitedWithCode(1), ": memory exhausted\n$");
}

// A slot's own string, or a part of it, quoted again into the same slot: the
// text must be read whole before the slot's buffer is written over or freed,
// whether the new rendering fits the buffer or not.
TEST(QuoteSlots, OwnStringIntoTheSameSlot) {
    ASSERT_TRUE(use_locale("C"));
    // Too long for the buffer that holds the text.
    char* quoted = quote_operand_in_slot(8, "it's");
    EXPECT_STREQ(quoted, "'it\\'s'");
    EXPECT_STREQ(quote_operand_in_slot(8, quoted), "'\\'it\\\\\\'s\\''");
    // Fits the buffer that holds the text; the buffer does not shrink.
    size_t capacity = slot_table[8].capacity;
    char* ab = quote_operand_in_slot(8, "ab");
    EXPECT_STREQ(quote_operand_in_slot(8, ab + 1), "'ab\\''");
    EXPECT_EQ(slot_table[8].capacity, capacity);
    // Slot 0's buffer, static or not.
    EXPECT_STREQ(quote_operand(quote_operand("x")), "'\\'x\\''");
}

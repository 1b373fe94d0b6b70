// SPDX-License-Identifier: MIT
// The first-boot step reads the id that the first-boot command leaves as
// the launcher does, by strtoul's rules for a 32-bit unsigned long; no
// number leaves root (0).  The expected ids follow those rules, worked out
// here by hand.
#include "archive_fixture.h"
#include "image_additions.h"
#include "tests/testkit/run_program.h"

#include <gtest/gtest.h>

namespace {

// Runs the piece of shell script that first_boot_uid_reading returns on a file written for each
// case, and compares the id that it leaves. The script takes its input path from uid_file and puts
// its result in uid, so these two variable names are the contract between test and script. A file
// that does not exist must give root as well.
TEST(FirstBootUid, ReadAsTheLauncherReadsIt)
{
    // TEXT is a std::string so that a NUL can stand inside it. Minus values wrap at 2^32: -5 gives
    // 4294967296 - 5 = 4294967291. Reading stops after 63 bytes: behind 62 zeros the 7 is byte 63
    // and counts, the 8 is lost.
    const struct { const char* label; std::string text; const char* uid; } cases[] = {
        {"number and newline", "1000\n", "1000"},
        {"blanks, number, word", "  42 users\n", "42"},
        {"every kind of leading white space", "\t\n\v\f\r 12\n", "12"},
        {"plus sign", "+7\n", "7"},
        {"leading zeros", "007\n", "7"},
        {"zero", "0\n", "0"},
        {"hex prefix: zero, then a word", "0x10\n", "0"},
        {"minus zero", "-0\n", "0"},
        {"minus five wraps", "-5\n", "4294967291"},
        {"minus wraps modulo 2^32", "-4294967295\n", "1"},
        {"largest real id", "4294967294\n", "4294967294"},
        {"ffffffff means none", "4294967295\n", "0"},
        {"minus one means none", "-1\n", "0"},
        {"above 32 bits", "4294967296\n", "0"},
        {"negative beyond range", "-4294967296\n", "0"},
        {"far above 32 bits", "99999999999999999999999\n", "0"},
        {"two signs", "+-5\n", "0"},
        {"lone minus", "-\n", "0"},
        {"letters only", "tux\n", "0"},
        {"nothing", "", "0"},
        {"text ends at NUL", std::string("12\0" "34\n", 6), "12"},
        {"digit is byte 63", std::string(62, ' ') + "5", "5"},
        {"digit is byte 64", std::string(63, ' ') + "5", "0"},
        {"number cut after 63 bytes", std::string(62, '0') + "78\n", "7"},
    };
    testkit::temp_dir dir;
    const std::string file = dir / "uid";
    for (const auto& c : cases) {
        fixture::write_file(file, c.text);
        // No separator stands between the script and printf, so the script must end in a newline
        // of its own.
        const testkit::run_result run = testkit::run_program(
            "/bin/sh", {"-c", "uid_file=" + file + "\n" + wslimage::first_boot_uid_reading() + "printf %s \"$uid\"\n"});
        EXPECT_EQ(run.out, c.uid) << c.label;
        // A shell that complains, say about a number too large for it, fails the case even when
        // the id is right.
        EXPECT_EQ(run.err, "") << c.label;
    }
    const testkit::run_result missing = testkit::run_program(
        "/bin/sh", {"-c", "uid_file=" + dir / "gone" + "\n" + wslimage::first_boot_uid_reading() + "printf %s \"$uid\"\n"});
    EXPECT_EQ(missing.out, "0") << "no file";
}

}  // namespace

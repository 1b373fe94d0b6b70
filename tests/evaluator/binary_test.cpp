// SPDX-License-Identifier: MIT
// The binary tests: integers compared as decimal text of any length, the
// "-l" length forms, strings byte by byte, and file times and identity.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/evaluator/file_fixture.h"
#include "tests/evaluator/run_test_program.h"

using evaltest::expect_outcomes;
using evaltest::expect_status;
using evaltest::line;

namespace {

// Each case is a command line run through the program under test, with the exit status it must
// return: 0 for true, 1 for false, 2 for an error. Most tests are tables whose rows hold the
// words, the status and the expected diagnostic, which is empty unless the status is 2. The file
// tests first create files with known identities and modification times, then compare them by
// path, so setup has to finish before the rows run.
std::string nines(int n) { return std::string(n, '9'); }

// Signs, leading zeros and surrounding blanks must not affect the value. "0009" against "10" shows
// why zeros are dropped before lengths are compared: four digits against two would otherwise make
// 9 look larger than 10.
TEST(IntegerTest, AcceptedForms) {
    expect_outcomes({
        {{"5", "-eq", "05"}, 0, ""},
        {{"+5", "-eq", "5"}, 0, ""},
        {{" 5 ", "-eq", "5"}, 0, ""},
        {{"\t5\t", "-eq", " +5"}, 0, ""},
        {{"-0", "-eq", "0"}, 0, ""},
        {{"000", "-eq", "-000"}, 0, ""},
        {{"+0", "-eq", "-0"}, 0, ""},
        {{"0009", "-lt", "10"}, 0, ""},
        {{"-5", "-eq", "-05"}, 0, ""},
    });
}

// The operands are chosen so that fixed-width arithmetic would give wrong answers.
// 18446744073709551616 is 2^64 and would wrap to 0 in 64 bits, and 9223372036854775808 is one more
// than a signed 64-bit integer holds. The 23-digit pair differs only in its last digit, which a
// double would round away. For two negatives the order by length and digits is reversed: 40 nines
// with a minus sign are less than 39.
TEST(IntegerTest, ComparisonsOfAnyLength) {
    expect_outcomes({
        {{nines(23), "-gt", nines(22) + "8"}, 0, ""},
        {{nines(22) + "8", "-lt", nines(23)}, 0, ""},
        {{"1" + std::string(30, '0'), "-gt", nines(30)}, 0, ""},
        {{"18446744073709551616", "-gt", "18446744073709551615"}, 0, ""},
        {{"9223372036854775808", "-gt", "-9223372036854775809"}, 0, ""},
        {{"-" + nines(40), "-lt", "-" + nines(39)}, 0, ""},
        {{"-" + nines(40), "-eq", "-" + nines(40)}, 0, ""},
        {{"000" + nines(25), "-eq", nines(25)}, 0, ""},
        {{"-10", "-lt", "-9"}, 0, ""},
        {{"-9", "-lt", "-10"}, 1, ""},
        {{"-1", "-lt", "0"}, 0, ""},
        {{"0", "-gt", "-1"}, 0, ""},
        {{"-0", "-lt", "1"}, 0, ""},
        {{"-0", "-gt", "-1"}, 0, ""},
        {{"-000", "-ge", "0"}, 0, ""},
        {{"-5", "-lt", "3"}, 0, ""},
        {{"3", "-gt", "-5"}, 0, ""},
        {{"123", "-lt", "124"}, 0, ""},
        {{"124", "-lt", "123"}, 1, ""},
        {{"-124", "-lt", "-123"}, 0, ""},
    });
}

// Each operator on a smaller, an equal and a greater pair.
TEST(IntegerTest, SixOperators) {
    // The columns hold exit statuses, not truth values, so 0 means the comparison holds. They
    // belong to the left operands 1, 2 and 3 against a right operand of 2: "-le" is 0, 0, 1
    // because 1 and 2 pass and 3 does not.
    struct row { const char* op; int lt, eq, gt; };
    for (const row& r : std::vector<row>{{"-eq", 1, 0, 1}, {"-ne", 0, 1, 0}, {"-lt", 0, 1, 1},
                                         {"-le", 0, 0, 1}, {"-gt", 1, 1, 0}, {"-ge", 1, 0, 0}}) {
        // The three checks below are shared by all operators, so a failure needs the operator's
        // name to be traceable.
        SCOPED_TRACE(r.op);
        expect_status({"1", r.op, "2"}, r.lt);
        expect_status({"2", r.op, "2"}, r.eq);
        expect_status({"3", r.op, "2"}, r.gt);
    }
}

// Blanks are accepted only around a number, so "1 2" and "- 5" fail, and a trailing newline does
// not count as a blank. The expected text shows the operand as the diagnostic quotes it, with a
// newline as \n and non-ASCII bytes as octal escapes.
TEST(IntegerTest, InvalidOperands) {
    expect_outcomes({
        {{"1.5", "-eq", "1"}, 2, line("invalid integer '1.5'")},
        {{"", "-eq", "0"}, 2, line("invalid integer ''")},
        {{"- 5", "-eq", "5"}, 2, line("invalid integer '- 5'")},
        {{"5", "-eq", "-l"}, 2, line("invalid integer '-l'")},
        {{"5", "-eq", " "}, 2, line("invalid integer ' '")},
        {{"5", "-eq", "-"}, 2, line("invalid integer '-'")},
        {{"5", "-eq", "+-1"}, 2, line("invalid integer '+-1'")},
        {{"5", "-eq", "0x10"}, 2, line("invalid integer '0x10'")},
        {{"5", "-eq", "1e3"}, 2, line("invalid integer '1e3'")},
        {{"5", "-eq", "1 2"}, 2, line("invalid integer '1 2'")},
        {{"5", "-eq", "5\n"}, 2, line("invalid integer '5\\n'")},
        {{"5", "-eq", "\xd9\xa5"}, 2, line("invalid integer '\\331\\245'")},
        // The left side is checked first.
        {{"a", "-eq", "b"}, 2, line("invalid integer 'a'")},
        {{"1", "-eq", "b"}, 2, line("invalid integer 'b'")},
        {{"-l", "-eq", "3"}, 2, line("invalid integer '-l'")},
    });
}

// Length is counted in bytes: the accented word has two letters of two bytes and one of one byte,
// giving 5. "-l" consumes the word after it on either side of the operator, so in "a = -l a -a ''"
// the comparison is true and the empty last word makes the whole false.
TEST(LengthTest, LengthOperands) {
    expect_outcomes({
        {{"-l", "abc", "-eq", "3"}, 0, ""},
        {{"-l", "abc", "-eq", "4"}, 1, ""},
        {{"1", "-lt", "-l", "ab"}, 0, ""},
        {{"2", "-lt", "-l", "ab"}, 1, ""},
        {{"-l", "", "-eq", "0"}, 0, ""},
        {{"-l", "abc", "-eq", "-l", "xyz"}, 0, ""},
        {{"-l", "abc", "-gt", "-l", "xy"}, 0, ""},
        {{"-l", "\xc3\xa9t\xc3\xa9", "-eq", "5"}, 0, ""},
        {{"-l", std::string(1000, 'x'), "-eq", "1000"}, 0, ""},
        {{"x", "-a", "-l", "ab", "-ne", "2"}, 1, ""},
        // The integer side of a length comparison is still checked.
        {{"-l", "abc", "-eq", "three"}, 2, line("invalid integer 'three'")},
        // For strings the word after "-l" is compared, not its length.
        {{"-l", "abc", "=", "abc"}, 0, ""},
        {{"-l", "abc", "=", "3"}, 1, ""},
        {{"-l", "abc", "!=", "abc"}, 1, ""},
        {{"a", "=", "-l", "a"}, 0, ""},
        {{"a", "=", "-l", "b"}, 1, ""},
        {{"-l", "a", "==", "-l", "a"}, 0, ""},
        {{"a", "=", "-l", "a", "-a", ""}, 1, ""},
        // File operators take no lengths.
        {{"-l", "a", "-nt", "b"}, 2, line("-nt does not accept -l")},
        {{"a", "-nt", "-l", "b"}, 2, line("-nt does not accept -l")},
        {{"-l", "a", "-ot", "b"}, 2, line("-ot does not accept -l")},
        {{"a", "-ot", "-l", "b"}, 2, line("-ot does not accept -l")},
        {{"-l", "a", "-ef", "b"}, 2, line("-ef does not accept -l")},
        {{"a", "-ef", "-l", "b"}, 2, line("-ef does not accept -l")},
        // Too few words for a length form: "-l" is an ordinary word.
        {{"a", "-ef", "-l"}, 1, ""},
        {{"a", "=", "-l"}, 1, ""},
    });
}

// No numeric or Unicode equivalence applies: "1" differs from "01", and the one-character and the
// combining form of the same accented letter are unequal. The last two rows check that a binary
// operator in the middle wins even when the outer words look like an operator or parentheses.
TEST(StringTest, ByteComparison) {
    expect_outcomes({
        {{"abc", "=", "abc"}, 0, ""},
        {{"abc", "==", "abc"}, 0, ""},
        {{"abc", "!=", "abd"}, 0, ""},
        {{"abc", "=", "abd"}, 1, ""},
        {{"abc", "!=", "abc"}, 1, ""},
        {{"", "=", ""}, 0, ""},
        {{"", "!=", "x"}, 0, ""},
        {{"abc", "=", "abc "}, 1, ""},
        {{"1", "=", "01"}, 1, ""},
        {{"\xc3\xa9", "=", "e\xcc\x81"}, 1, ""},
        {{"-eq", "=", "-eq"}, 0, ""},
        {{"(", "!=", ")"}, 0, ""},
    });
}

// The base class builds a new set of fixture files for each test, so no test sees another's
// changes.
class FileBinaryTest : public evaltest::file_fixture {};

// An existing file counts as newer than a missing one, and two missing files are neither newer nor
// older. "-ef" needs both files to exist, so even a missing path compared with itself is false.
TEST_F(FileBinaryTest, MissingFiles) {
    const std::string x = at("file"), y = at("missing"), z = at("also-missing");
    expect_outcomes({
        {{x, "-nt", y}, 0, ""},
        {{y, "-nt", x}, 1, ""},
        {{x, "-ot", y}, 1, ""},
        {{y, "-ot", x}, 0, ""},
        {{y, "-nt", z}, 1, ""},
        {{y, "-ot", z}, 1, ""},
        {{y, "-ef", y}, 1, ""},
        {{x, "-ef", y}, 1, ""},
        {{y, "-ef", x}, 1, ""},
        {{x, "-ef", x}, 0, ""},
    });
}

// Identity belongs to the file reached, not to the spelling of the path. The dangling link exists
// as a link, but its target does not, so it is not even the same file as itself.
TEST_F(FileBinaryTest, SameFile) {
    expect_outcomes({
        {{at("file"), "-ef", at("hard")}, 0, ""},
        {{at("link"), "-ef", at("file")}, 0, ""},
        {{at("file"), "-ef", at("dir") + "/../file"}, 0, ""},
        {{at("file"), "-ef", at("empty")}, 1, ""},
        {{at("dangling"), "-ef", at("dangling")}, 1, ""},
        {{at("dir"), "-ef", at("dir") + "/."}, 0, ""},
    });
}

TEST_F(FileBinaryTest, TimesToTheNanosecond) {
    // Times are pairs of seconds and nanoseconds, so {100, 5} is five nanoseconds after 100
    // seconds, not 100.5. {99, 999999999} is one nanosecond before 100 seconds and has the largest
    // nanosecond part but the earliest time.
    struct file_time { const char* name; timespec mtime; };
    for (const file_time& f : std::vector<file_time>{{"t100.5", {100, 5}},
                                                     {"t100.6", {100, 6}},
                                                     {"t100.6b", {100, 6}},
                                                     {"t99.9", {99, 999999999}},
                                                     {"t101.0", {101, 0}}}) {
        evaltest::write_file(at(f.name), "x");
        // This must follow the write, which sets the modification time itself. The access time is
        // the same for all files, so only modification times can decide a row.
        evaltest::set_times(at(f.name), {1, 0}, f.mtime);
    }
    // The target is relative and resolves in the link's own folder. The link's own time is its
    // creation, far later than 100 seconds, so the row expecting it not to be newer than t100.6b
    // fails if the link itself is examined.
    ASSERT_EQ(symlink("t100.6", at("to-t100.6").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(at("t100.5").c_str(), &st), 0);
    // A file system with coarser timestamps would make t100.5 and t100.6 equal, and the rows would
    // fail whatever the program does.
    if (st.st_mtim.tv_nsec != 5) GTEST_SKIP() << "the temporary folder keeps no nanoseconds";
    struct row { const char* left; const char* op; const char* right; int status; };
    for (const row& r : std::vector<row>{
             {"t100.6", "-nt", "t100.5", 0}, {"t100.5", "-nt", "t100.6", 1},
             {"t100.5", "-ot", "t100.6", 0}, {"t100.6", "-ot", "t100.5", 1},
             // Equal times are neither newer nor older.
             {"t100.6", "-nt", "t100.6b", 1}, {"t100.6", "-ot", "t100.6b", 1},
             // Seconds first: 101.0 is newer than 100.6 despite fewer nanoseconds.
             {"t101.0", "-nt", "t100.6", 0}, {"t99.9", "-ot", "t100.5", 0},
             {"t99.9", "-nt", "t100.5", 1},
             // Symbolic links are followed.
             {"to-t100.6", "-nt", "t100.5", 0}, {"t100.5", "-ot", "to-t100.6", 0},
             {"to-t100.6", "-nt", "t100.6b", 1},
         }) {
        SCOPED_TRACE(std::string(r.left) + " " + r.op + " " + r.right);
        expect_status({at(r.left), r.op, at(r.right)}, r.status);
    }
}

}  // namespace

// A file over 2 GiB, and files dated past 2038 and before 1970: on a 32-bit
// target only 64-bit sizes and times let stat examine them, and a file that
// cannot be examined would be false.
TEST(LargeAndDistantFileTest, CanBeExamined) {
    testkit::temp_dir dir;
    const std::string big = dir / "big.img", plain = dir / "plain";
    int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 3 << 30 is 3221225472, beyond a 32-bit int.
    ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0) << "sparse: no blocks are written";
    close(fd);
    expect_outcomes({{{"-e", big}, 0, ""}, {{"-f", big}, 0, ""}, {{"-s", big}, 0, ""}});

    evaltest::write_file(plain, "x");
    evaltest::set_times(plain, {946684800, 0}, {946684800, 0});  // 2000
    struct dated {
        const char* name;
        time_t when;
    };
    // The first date exceeds a signed 32-bit time and the second even an unsigned one; the third
    // is negative. Cut to signed 32 bits, 2208988800 becomes -2085978496 and would sort before the
    // year 2000 file.
    for (const dated& d : {dated{"y2040", 2208988800}, dated{"y2200", 7258118400},
                           dated{"y1960", -315619200}}) {
        const std::string file = dir / d.name;
        evaltest::write_file(file, "x");
        evaltest::set_times(file, {d.when, 0}, {d.when, 0});
        const bool later = d.when > 946684800;
        // Both operators are tried in both directions, so a wrongly read date cannot pass by
        // making every comparison false.
        expect_outcomes({{{"-e", file}, 0, ""},
                         {{file, "-nt", plain}, later ? 0 : 1, ""},
                         {{plain, "-nt", file}, later ? 1 : 0, ""},
                         {{file, "-ot", plain}, later ? 1 : 0, ""},
                         {{plain, "-ot", file}, later ? 0 : 1, ""}});
    }
}

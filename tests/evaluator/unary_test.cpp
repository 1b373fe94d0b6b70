// SPDX-License-Identifier: MIT
// The unary tests on fixtures: file types, mode bits, owner and group,
// access rights (as root and as an unprivileged user), -N to the nanosecond
// and -t on terminals, pipes and malformed numbers.
#include <climits>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/evaluator/file_fixture.h"
#include "tests/evaluator/run_test_program.h"

using evaltest::expect_outcomes;
using evaltest::expect_status;
using evaltest::line;
using evaltest::words;

namespace {

// The word after -n or -z is taken as its operand even when it looks like an operator: in "-n -n"
// the second word is a string of two bytes, so -n gives 0, and "-z -z" gives 1 for the same
// reason. A single blank counts as non-empty.
TEST(StringUnaryTest, LengthTests) {
    expect_outcomes({
        {{"-n", ""}, 1, ""},
        {{"-n", "x"}, 0, ""},
        {{"-n", "-n"}, 0, ""},
        {{"-n", " "}, 0, ""},
        {{"-z", ""}, 0, ""},
        {{"-z", "x"}, 1, ""},
        {{"-z", "-z"}, 1, ""},
    });
}

// An unknown letter is rejected before the operand is looked for.
TEST(StringUnaryTest, UnknownOperatorLetter) {
    // The rows cover both places where a unary operator may stand: first of two words, and after
    // -a. A lone "-l abc" is refused although -l STRING is accepted as a side of an integer
    // comparison. A control byte in the refused word is quoted as three octal digits, so byte 1
    // appears as \001.
    expect_outcomes({
        {{"-q", "x"}, 2, line("'-q': unary operator expected")},
        {{"x", "-a", "-q"}, 2, line("'-q': unary operator expected")},
        {{"-l", "abc"}, 2, line("'-l': unary operator expected")},
        {{"-E", "/"}, 2, line("'-E': unary operator expected")},
        {{"-F", "/"}, 2, line("'-F': unary operator expected")},
        {{"-\x01", "/"}, 2, line("'-\\001': unary operator expected")},
        // A known letter looks for its operand.
        {{"x", "-a", "-N"}, 2, line("missing argument after '-N'")},
    });
}

// Exactly these 22 letters are operators; any other printable byte after the
// '-' is refused before an operand is looked for.
TEST(StringUnaryTest, ExactlyTwentyTwoLetters) {
    const std::string letters = "bcdefgGhkLnNOprsStuwxz";
    // The range runs from 33 to 126, which leaves out the blank and control bytes. It also ends
    // before the largest value of a signed char, so the last c++ gives 127 and the loop stops
    // without overflow.
    for (char c = '!'; c <= '~'; c++) {
        if (c == '\'' || c == '\\') continue;  // quoted with an escape
        const std::string op = std::string("-") + c;
        const bool known = letters.find(c) != std::string::npos;
        // With "x -a" in front, the operator is the last word and has no operand. Both cases then
        // exit with 2, and only the message tells a known letter from an unknown one: -e yields
        // "missing argument after '-e'", -q yields "'-q': unary operator expected".
        evaltest::expect_outcome({{"x", "-a", op}, 2,
                                  known ? line("missing argument after '" + op + "'")
                                        : line("'" + op + "': unary operator expected")});
    }
}

struct unary_row {
    const char* op;
    std::string operand;  // a name inside the fixture folder unless absolute
    int status;
};

// Shared by the file tests below, including AccessTest, so that their tables can use short names
// while the program gets full paths.
class FileUnaryTest : public evaltest::file_fixture {
protected:
    void expect_rows(const std::vector<unary_row>& rows) {
        for (const auto& row : rows) {
            // An empty operand has to reach the program as an empty word, as the row {"-e", "", 1}
            // requires, so it is not joined to the folder. "/dev/null" also passes unchanged,
            // while "file" becomes at("file").
            std::string operand = row.operand.empty() || row.operand[0] == '/'
                                      ? row.operand : at(row.operand);
            SCOPED_TRACE(std::string(row.op) + " " + row.operand);
            // This also requires empty standard error, so a row with status 1 states that the
            // answer is a silent false, not a diagnostic.
            expect_status({row.op, operand}, row.status);
        }
    }
};

// Apart from -h and -L, the operators follow links, so "dangling" is false for -e yet true for -h.
// Paths that cannot be resolved at all (a file used as a folder, a link loop, a name of 5000
// bytes) must give plain false with status 1, not the error status 2.
TEST_F(FileUnaryTest, FileTypes) {
    // A relative target is resolved from the folder that holds the link, so this link points to
    // itself and following it fails, while looking at the link itself still works.
    ASSERT_EQ(symlink("loop", at("loop").c_str()), 0);
    expect_rows({
        {"-e", "file", 0}, {"-e", "dir", 0}, {"-e", "link", 0}, {"-e", "fifo", 0},
        {"-e", "dangling", 1}, {"-e", "missing", 1}, {"-e", "", 1},
        {"-e", "file/x", 1}, {"-e", "loop", 1}, {"-e", std::string(5000, 'a'), 1},
        {"-f", "file", 0}, {"-f", "empty", 0}, {"-f", "link", 0}, {"-f", "hard", 0},
        {"-f", "dir", 1}, {"-f", "dangling", 1}, {"-f", "fifo", 1}, {"-f", "/dev/null", 1},
        {"-d", "dir", 0}, {"-d", "file", 1}, {"-d", "missing", 1}, {"-d", "/", 0},
        {"-h", "link", 0}, {"-h", "dangling", 0}, {"-h", "loop", 0},
        {"-h", "file", 1}, {"-h", "dir", 1}, {"-h", "missing", 1},
        {"-L", "link", 0}, {"-L", "dangling", 0}, {"-L", "file", 1}, {"-L", "missing", 1},
        {"-p", "fifo", 0}, {"-p", "file", 1}, {"-p", "socket", 1},
        {"-S", "socket", 0}, {"-S", "file", 1}, {"-S", "fifo", 1},
        {"-c", "/dev/null", 0}, {"-c", "file", 1}, {"-c", "dir", 1},
        {"-b", "/dev/null", 1}, {"-b", "file", 1}, {"-b", "missing", 1},
        {"-s", "file", 0}, {"-s", "link", 0}, {"-s", "empty", 1}, {"-s", "missing", 1},
    });
}

TEST_F(FileUnaryTest, BlockDevice) {
    std::string device;
    // Being root does not guarantee that mknod succeeds, for example in a container. A failure
    // falls through to the search of /dev, just as for an ordinary user.
    if (geteuid() == 0 && mknod(at("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {
        device = at("block");
    } else if (DIR* d = opendir("/dev")) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            std::string path = std::string("/dev/") + e->d_name;
            // The path is copied into device before closedir, because the entry returned by
            // readdir belongs to the open directory stream. The break leaves only the loop, so the
            // stream is still closed.
            if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) { device = path; break; }
        }
        closedir(d);
    }
    if (device.empty()) GTEST_SKIP() << "no block device on this machine and no right to make one";
    expect_status({"-b", device}, 0);
    expect_status({"-c", device}, 1);
    expect_status({"-f", device}, 1);
}

TEST_F(FileUnaryTest, ModeBits) {
    evaltest::write_file(at("setuid"), "", 04755);
    evaltest::write_file(at("setgid"), "", 02755);
    ASSERT_EQ(mkdir(at("sticky").c_str(), 0755), 0);
    // chmod sets the exact bits, whereas the mode given to mkdir is reduced by the umask.
    ASSERT_EQ(chmod(at("sticky").c_str(), 01777), 0);
    ASSERT_EQ(symlink("setuid", at("to-setuid").c_str()), 0);
    // The crossed rows, such as -u on "setgid" and -g on "setuid", catch a test of the wrong bit.
    // "to-setuid" shows that the mode comes from the link's target.
    expect_rows({
        {"-u", "setuid", 0}, {"-u", "to-setuid", 0}, {"-u", "setgid", 1}, {"-u", "file", 1},
        {"-u", "missing", 1},
        {"-g", "setgid", 0}, {"-g", "setuid", 1}, {"-g", "sticky", 1}, {"-g", "missing", 1},
        {"-k", "sticky", 0}, {"-k", "dir", 1}, {"-k", "setuid", 1}, {"-k", "missing", 1},
    });
}

TEST_F(FileUnaryTest, OwnerAndGroup) {
    expect_rows({
        {"-O", "file", 0}, {"-G", "file", 0}, {"-O", "link", 0},
        {"-O", "missing", 1}, {"-G", "missing", 1}, {"-O", "dangling", 1},
    });
    // The rows above have already run at this point. A failure among them still fails the test,
    // although the remainder is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "not root: no file of another owner can be made";
    // The record lies in static storage that a later getpwnam may overwrite, so its uid must be
    // used before another user is looked up.
    passwd* nobody = getpwnam("nobody");
    group* nogroup = getgrnam("nogroup");
    if (!nobody || !nogroup) GTEST_SKIP() << "no user nobody or group nogroup";
    evaltest::write_file(at("theirs"), "x");
    ASSERT_EQ(chown(at("theirs").c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
    evaltest::write_file(at("their-group"), "x");
    // Keeping root as owner while changing the group separates the two tests: -O must be true and
    // -G false for the same file.
    ASSERT_EQ(chown(at("their-group").c_str(), 0, nogroup->gr_gid), 0);
    expect_rows({
        {"-O", "theirs", 1}, {"-G", "theirs", 1},
        {"-O", "their-group", 0}, {"-G", "their-group", 1},
    });
    // And the other way round, as that owner.
    std::vector<std::string> as_nobody;
    ASSERT_TRUE(evaltest::unprivileged_runner(as_nobody));
    // The zero results here also prove that this user can reach the fixture folder, so the two
    // results of 1 below come from ownership and not from a failed lookup.
    EXPECT_EQ(evaltest::run_through(as_nobody, {"-O", at("theirs")}).status, 0);
    EXPECT_EQ(evaltest::run_through(as_nobody, {"-G", at("theirs")}).status, 0);
    EXPECT_EQ(evaltest::run_through(as_nobody, {"-O", at("file")}).status, 1);
    EXPECT_EQ(evaltest::run_through(as_nobody, {"-G", at("file")}).status, 1);
}

// Files whose owner, group and other bits agree, so that the answer for an
// unprivileged user does not depend on who owns them.
class AccessTest : public FileUnaryTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the tests also use its own entries, such as
        // "dir", next to the files added here.
        FileUnaryTest::SetUp();
        for (mode_t mode : {0000, 0444, 0555, 0666, 0777})
            evaltest::write_file(at(mode_name(mode)), "#!/bin/sh\n", mode);
    }
    static std::string mode_name(mode_t mode) {
        char name[16];
        // Four octal digits with leading zeros give the names used in the tables: 0 becomes
        // "mode0000" and 0444 becomes "mode0444". Even the 11 octal digits of the largest 32-bit
        // value would fit the buffer, with 4 letters and the final null making 16 bytes.
        snprintf(name, sizeof name, "mode%04o", (unsigned)mode);
        return name;
    }
};

TEST_F(AccessTest, AsUnprivilegedUser) {
    std::vector<std::string> runner;
    // Root passes permission checks that the mode bits would refuse, so without a way to drop its
    // rights the table below would not hold.
    if (!evaltest::unprivileged_runner(runner))
        GTEST_SKIP() << "root, but setpriv or user nobody is missing";
    struct row { const char* op; const char* name; int status; };
    for (const row& r : std::vector<row>{
             {"-r", "mode0000", 1}, {"-w", "mode0000", 1}, {"-x", "mode0000", 1},
             {"-r", "mode0444", 0}, {"-w", "mode0444", 1}, {"-x", "mode0444", 1},
             {"-r", "mode0555", 0}, {"-w", "mode0555", 1}, {"-x", "mode0555", 0},
             {"-r", "mode0666", 0}, {"-w", "mode0666", 0}, {"-x", "mode0666", 1},
             {"-r", "mode0777", 0}, {"-w", "mode0777", 0}, {"-x", "mode0777", 0},
             {"-x", "dir", 0}, {"-r", "missing", 1}, {"-w", "missing", 1}, {"-x", "missing", 1},
         }) {
        testkit::run_result res = evaltest::run_through(runner, {r.op, at(r.name)});
        EXPECT_EQ(res.status, r.status) << r.op << " " << r.name << "\n" << res.err;
        EXPECT_EQ(res.err, "");
    }
}

// Here the program is started directly and keeps root's rights, so -r and -w on "mode0000" give 0
// where the unprivileged run gives 1.
TEST_F(AccessTest, AsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    // Root reads and writes anything, and executes what has an execute bit.
    expect_rows({
        {"-r", "mode0000", 0}, {"-w", "mode0000", 0}, {"-x", "mode0000", 1},
        {"-w", "mode0444", 0}, {"-x", "mode0666", 1}, {"-x", "mode0555", 0},
        {"-x", "dir", 0}, {"-r", "missing", 1},
    });
}

// The effective user decides, not the real one.
TEST_F(AccessTest, EffectiveUserDecides) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root and setpriv to run with a different effective user";
    // Only the owner, root, may read or write this file. A check made with the real user, as
    // access() does by default, would answer 0 for -r, while the effective user must get 1.
    evaltest::write_file(at("private"), "x", 0600);
    // Only the effective ids change and the real user stays root. Supplementary groups are dropped
    // so that they cannot grant access through the group bits.
    std::vector<std::string> effective_nobody = {"/usr/bin/setpriv", "--euid=nobody",
                                                 "--egid=nogroup", "--clear-groups"};
    // Such a process may neither be traced nor read its own environment
    // file, which the sanitizer's leak check at exit needs.
    const std::vector<std::string> no_leak_check = {"ASAN_OPTIONS=detect_leaks=0"};
    // A trial run with the one word "x", which must exit with 0, separates a program that cannot
    // start in this setting from a wrong answer in the rows below.
    if (evaltest::run_through(effective_nobody, {"x"}, no_leak_check).status != 0)
        GTEST_SKIP() << "this build of the program cannot run with the effective user "
                        "different from the real one (sanitizer runtime)";
    struct row { const char* op; const char* name; int status; };
    for (const row& r : std::vector<row>{{"-r", "private", 1}, {"-w", "private", 1},
                                         {"-O", "private", 1}, {"-r", "mode0444", 0},
                                         {"-x", "mode0555", 0}, {"-w", "mode0444", 1}}) {
        testkit::run_result res =
            evaltest::run_through(effective_nobody, {r.op, at(r.name)}, no_leak_check);
        EXPECT_EQ(res.status, r.status) << r.op << " " << r.name << "\n" << res.err;
    }
}

TEST_F(FileUnaryTest, ModifiedSinceReadToTheNanosecond) {
    // -N is true only if mtime is strictly later than atime. "later-s" has the smaller nanosecond
    // part, 0 against 999999999, but the larger second, so comparing nanoseconds alone would fail
    // it; "earlier-s" is the reverse.
    struct row { const char* name; timespec atime; timespec mtime; int status; };
    const std::vector<row> rows = {
        {"later-ns", {1000, 500}, {1000, 501}, 0},
        {"equal", {1000, 500}, {1000, 500}, 1},
        {"earlier-ns", {1000, 500}, {1000, 499}, 1},
        {"later-s", {1000, 999999999}, {1001, 0}, 0},
        {"earlier-s", {1001, 0}, {1000, 999999999}, 1},
    };
    for (const row& r : rows) {
        // Writing sets the file's times to the present, so the chosen times must be set
        // afterwards.
        evaltest::write_file(at(r.name), "x");
        evaltest::set_times(at(r.name), r.atime, r.mtime);
    }
    struct stat st;
    ASSERT_EQ(stat(at("later-ns").c_str(), &st), 0);
    // On a file system with coarser times, 500 and 501 could be stored as the same value and
    // "later-ns" would wrongly look equal, so the stored value is read back before the rows are
    // run.
    if (st.st_mtim.tv_nsec != 501) GTEST_SKIP() << "the temporary folder keeps no nanoseconds";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        expect_status({"-N", at(r.name)}, r.status);
    }
    expect_status({"-N", at("missing")}, 1);
    // The target's times count, not those of the link, which are equal.
    ASSERT_EQ(symlink("later-ns", at("to-later-ns").c_str()), 0);
    expect_status({"-N", at("to-later-ns")}, 0);
}

// -t takes an integer word, blanks and '+' allowed, and answers false for
// numbers that cannot be a descriptor.
TEST(TerminalTest, DescriptorNumbers) {
    // The child's descriptors 0, 1 and 2 are pipes.
    expect_outcomes({
        {{"-t", "0"}, 1, ""},
        {{"-t", "1"}, 1, ""},
        {{"-t", " 2 "}, 1, ""},
        {{"-t", "+0"}, 1, ""},
        {{"-t", "-1"}, 1, ""},
        {{"-t", "-0"}, 1, ""},
        {{"-t", "999"}, 1, ""},
        {{"-t", "2147483647"}, 1, ""},
        {{"-t", "2147483648"}, 1, ""},
        {{"-t", "9223372036854775807"}, 1, ""},
        {{"-t", "9223372036854775808"}, 1, ""},
        {{"-t", "-9223372036854775809"}, 1, ""},
        {{"-t", std::string(20, '9')}, 1, ""},
        {{"-t", ""}, 2, line("invalid integer ''")},
        {{"-t", " "}, 2, line("invalid integer ' '")},
        {{"-t", "1x"}, 2, line("invalid integer '1x'")},
        {{"-t", "1 2"}, 2, line("invalid integer '1 2'")},
        {{"-t", "0x1"}, 2, line("invalid integer '0x1'")},
        {{"-t", "+"}, 2, line("invalid integer '+'")},
        {{"-t", "- 1"}, 2, line("invalid integer '- 1'")},
    });
}

TEST(TerminalTest, PseudoTerminal) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    // Inherited by the child: the descriptor is not close-on-exec.
    std::string n = std::to_string(slave);
    expect_status({"-t", n}, 0);
    expect_status({"-t", " " + n + "\t"}, 0);
    expect_status({"-t", "+" + n}, 0);
    // Leading zeros must not switch to octal: for descriptor 10, "00010" has to mean 10 and not 8.
    expect_status({"-t", "000" + n}, 0);
    expect_status({"-t", std::to_string(master)}, 0);
    expect_status({"!", "-t", n}, 1);
    // The pipe ends the child sees as its standard streams are not terminals.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Both pipe ends are open and inherited, so the answer 1 means "not a terminal" and not "no
    // such descriptor". All four descriptors therefore stay open until the last run has ended.
    expect_status({"-t", std::to_string(p[0])}, 1);
    expect_status({"-t", std::to_string(p[1])}, 1);
    close(p[0]);
    close(p[1]);
    close(slave);
    close(master);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Tests of the harness itself: the wslapi.dll double's own logic (its shell
// word splitting, its journal, the distribution it models, its export
// variants) and the Windows-side runner, driven through wsl_probe.exe, a
// minimal client that calls the five functions as the launcher does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/launcher/launcher_harness.h"
#include "tests/launcher/pe_tables.h"
#include "tests/launcher/windows/journal_text.h"
#include "tests/launcher/windows/shell_words.h"

namespace {

using harness::distribution;
using harness::run_options;
using harness::run_result;
using words = std::vector<std::u16string>;

std::string probe_path() {
    std::string exe = ORVANE_EXE_PATH;  // .../windows/bin/Orvane.exe
    // rfind takes the last "/bin/", so a build tree that itself lies below some other /bin/ keeps
    // its path. The result ends in windows/test-bin/wsl_probe.exe.
    return exe.substr(0, exe.rfind("/bin/")) + "/test-bin/wsl_probe.exe";
}

// The probe calls with the name that the launcher under test passes.
run_result probe(const distribution& d, std::vector<std::u16string> args,
                 run_options options = {}) {
    options.program = probe_path();
    // The probe reads its first argument as the distribution's name. ARGS and OPTIONS are copies,
    // so a test can reuse its own for another run.
    args.insert(args.begin(), harness::registration_name);
    return harness::run_orvane(d, args, options);
}

// --- The distribution's shell: how it splits a command line into words ---

struct split_case {
    std::u16string line;
    // An empty list and nullopt differ: a blank line is a valid command without words, while
    // nullopt makes the double journal shell=0 and end the command with code 2.
    std::optional<words> expected;  // nullopt: not plain words
};

TEST(DoubleShellWords, SplitsAsAPosixShellWould) {
    const split_case cases[] = {
        // Blanks and tabs separate; leading, trailing and repeated ones vanish.
        {u" echo a  b\t", words{u"echo", u"a", u"b"}},
        {u"", words{}},
        {u"   ", words{}},
        // Single quotes keep everything; quote, backslash, quote, quote embeds one.
        {u"/usr/bin/id -u 'tux'", words{u"/usr/bin/id", u"-u", u"tux"}},
        {u"'it'\\''s'", words{u"it's"}},
        {u"''", words{u""}},
        {u"'a b;c|d$(e)`f`\\g\nh'", words{u"a b;c|d$(e)`f`\\g\nh"}},
        {u"'\u00e9t\u00e9'", words{u"\u00e9t\u00e9"}},
        // Backslash outside quotes escapes any character; backslash-newline joins.
        {u"a\\ b c\\;d", words{u"a b", u"c;d"}},
        {u"a\\\nb", words{u"ab"}},
        // In double quotes a backslash escapes only $ ` " \ and newline.
        {u"\"a \\\"b\\\" \\$ \\x\"", words{u"a \"b\" $ \\x"}},
        {u"x\"\"y", words{u"xy"}},
        // Pattern characters and an inner # are plain.
        {u"echo * ?.c [ab] a#b", words{u"echo", u"*", u"?.c", u"[ab]", u"a#b"}},
        // Anything a shell would do more with than split.
        {u"a;b", std::nullopt},
        {u"a|b", std::nullopt},
        {u"a&", std::nullopt},
        {u"a>b", std::nullopt},
        {u"(a)", std::nullopt},
        {u"$(id)", std::nullopt},
        {u"`id`", std::nullopt},
        {u"\"$HOME\"", std::nullopt},
        {u"a\nb", std::nullopt},
        {u"# comment", std::nullopt},
        {u"'open", std::nullopt},
        {u"\"open", std::nullopt},
        {u"trailing\\", std::nullopt},
    };
    for (const auto& c : cases) {
        // The line is added in UTF-8 because a u16string cannot be streamed into the message as it
        // is.
        EXPECT_EQ(shell_words::split(c.line), c.expected)
            << "line: " << harness::to_utf8(c.line);
    }
}

// --- The journal's text form ---

TEST(DoubleJournal, EscapesEveryCodeUnitReversibly) {
    const struct {
        std::u16string text;
        std::string escaped;
    } cases[] = {
        {u"plain text ~!", "plain text ~!"},
        {u"back\\slash", "back\\\\slash"},
        {u"tab\there\nline", "tab\\u0009here\\u000aline"},
        {u"\u00e9\u20ac", "\\u00e9\\u20ac"},
        {std::u16string(1, u'\xd800') + u"x", "\\ud800x"},  // unpaired surrogate
        {u"\\u0041", "\\\\u0041"},                          // looks like an escape
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(journal_text::escape(c.text), c.escaped);
        EXPECT_EQ(journal_text::unescape(c.escaped), c.text) << c.escaped;
    }
    // Reading is strict: four digits, lower case, no raw tab. The double finds a configured
    // command by comparing escaped strings, so a second spelling of the same text would go
    // unmatched.
    for (const char* bad : {"\\u00e", "\\x", "\\", "\\u00E9", "raw\ttab", "\\uzzzz"})
        EXPECT_EQ(journal_text::unescape(bad), std::nullopt) << bad;
}

TEST(DoubleJournal, ParsesEveryFieldOfACall) {
    // The three lines differ on purpose: a call without a command, a launch with all its handle
    // fields and an escaped tab, and a call whose pointers were null.
    auto calls = harness::parse_journal(
        "WslConfigureDistribution\tname=Some-Distro.1\tuid=1000\tflags=7\tresult=0x00000000\n"
        "WslLaunch\tname=D\tcommand=cat 'a\\u0009b'\tcwd=1\tstdin=char\tstdout=pipe\tstderr=disk"
        "\tout=1\tshell=1\tword=cat\tword=a\\u0009b\tresult=0x80070002\n"
        "WslLaunchInteractive\tname=\\null\tcommand=\\null\tcwd=0\tout=0\tshell=1\tresult=0x1\n");
    // Asserted, not just expected, because the lines below dereference calls and index into it.
    ASSERT_TRUE(calls);
    ASSERT_EQ(calls->size(), 3u);
    const auto& configure = (*calls)[0];
    EXPECT_EQ(configure.function, "WslConfigureDistribution");
    EXPECT_EQ(configure.distribution, u"Some-Distro.1");
    EXPECT_EQ(configure.uid, 1000u);
    EXPECT_EQ(configure.flags, 7u);
    const auto& launch = (*calls)[1];
    EXPECT_EQ(launch.command, u"cat 'a\tb'");
    EXPECT_TRUE(launch.use_cwd);
    EXPECT_EQ(launch.stdin_handle, "char");
    EXPECT_EQ(launch.stdout_handle, "pipe");
    EXPECT_EQ(launch.stderr_handle, "disk");
    EXPECT_TRUE(launch.out_pointer);
    EXPECT_TRUE(launch.shell_ok);
    // The tab is escaped in the command and again in the word field, so both must decode to the
    // same character.
    EXPECT_EQ(launch.words, (words{u"cat", u"a\tb"}));
    EXPECT_EQ(launch.result, 0x80070002u);
    const auto& nulls = (*calls)[2];
    // The marker \null sets a flag of its own, so that a null pointer stays distinct from an empty
    // string.
    EXPECT_TRUE(nulls.distribution_null);
    EXPECT_TRUE(nulls.command_null);
    EXPECT_FALSE(nulls.use_cwd);
    EXPECT_EQ(nulls.result, 1u);

    // One bad field makes the whole parse fail. A lenient parser could hide a mistake in the
    // double's journal behind default values.
    for (const char* bad : {"WslLaunch\tname=x\n",                      // no result
                            "WslLaunch\tresult=0x0\tbogus=1\n",          // unknown field
                            "WslLaunch\tcwd=2\tresult=0x0\n",            // not a flag
                            "WslLaunch\tname=\\q\tresult=0x0\n",         // bad escape
                            "WslLaunch\tuid=12x\tresult=0x0\n",          // not a number
                            "\tresult=0x0\n"})                           // no function
        EXPECT_EQ(harness::parse_journal(bad), std::nullopt) << bad;
}

TEST(HarnessArguments, QuotesForTheRuntimesSplittingRules) {
    const struct {
        std::vector<std::u16string> args;
        std::u16string line;
    } cases[] = {
        {{u"run", u"echo"}, u"run echo"},
        {{u""}, u"\"\""},
        {{u"a b"}, u"\"a b\""},
        {{u"C:\\dir\\"}, u"C:\\dir\\"},                  // no quotes needed: kept
        {{u"a b\\"}, u"\"a b\\\\\""},                    // trailing backslash doubled
        {{u"say \"hi\""}, u"\"say \\\"hi\\\"\""},
        {{u"x\\\"y"}, u"\"x\\\\\\\"y\""},                // backslash before a quote
        {{u"*.txt", u"tab\there"}, u"*.txt \"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(harness::quote_windows_args(c.args), c.line);
}

// --- The export variants ---

std::vector<std::string> exports_of(const std::string& dll) {
    std::optional<std::vector<std::string>> names = harness::pe_export_names(dll);
    // EXPECT is used because ASSERT needs a function that returns void. After an unreadable file
    // the empty list lets the caller's comparison fail too.
    EXPECT_TRUE(names) << dll << " is not a readable PE file";
    return names.value_or(std::vector<std::string>{});
}

TEST(DoubleExports, CompleteDoubleExportsTheFiveNames) {
    // The expected names are in alphabetical order, the order in which a PE file keeps its export
    // name table.
    EXPECT_EQ(exports_of(std::string(ORVANE_DOUBLE_DIR) + "/wslapi.dll"),
              (std::vector<std::string>{"WslConfigureDistribution", "WslIsDistributionRegistered",
                                        "WslLaunch", "WslLaunchInteractive",
                                        "WslRegisterDistribution"}));
}

class DoubleVariant : public testing::TestWithParam<std::string> {};

// Each variant lacks exactly its one name, and under Wine it is what
// LoadLibraryExW finds in that variant's prefix.
TEST_P(DoubleVariant, LacksExactlyOneExport) {
    const std::string missing = GetParam();
    std::vector<std::string> expected;
    for (const char* name : harness::wsl_exports)
        if (name != missing) expected.push_back(name);
    // Two orders are needed: the export table is sorted, while the probe prints the names in the
    // order of its own list, which EXPECTED follows.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(exports_of(std::string(ORVANE_DOUBLE_DIR) + "/without-" + missing + "/wslapi.dll"),
              sorted);

    run_options options;
    options.missing_export = missing;
    // The first check reads the file; this one asks the loader through GetProcAddress, so it also
    // shows that the run picked up the right variant.
    run_result r = probe(distribution{}, {u"exports"}, options);
    std::string listed;
    for (const auto& name : expected) listed += name + "\r\n";  // msvcrt text mode
    EXPECT_EQ(r.out, listed);
    EXPECT_EQ(r.exit_code, 0u);
}

INSTANTIATE_TEST_SUITE_P(EachExport, DoubleVariant,
                         testing::ValuesIn(std::vector<std::string>(std::begin(harness::wsl_exports),
                                                                    std::end(harness::wsl_exports))));

TEST(DoubleVariant, WithoutTheLibraryOnlyTheCurrentDirectoryHasOne) {
    run_options options;
    // This value stands for no library at all, not for the name of an export. The probe loads with
    // LOAD_LIBRARY_SEARCH_SYSTEM32, so a copy in the current directory must not be found.
    options.missing_export = "library";
    run_result r = probe(distribution{}, {u"exports"}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "LoadLibraryExW 0x0000007e\r\n");  // ERROR_MOD_NOT_FOUND
    // The probe gives up with 3 as soon as loading fails, before it looks at its arguments, hence
    // the empty output above.
    EXPECT_EQ(r.exit_code, 3u);
}

// --- The distribution the double models, through the probe ---

std::string stderr_lines(std::initializer_list<std::pair<const char*, unsigned>> results) {
    // Rebuilds what the probe's report function prints. The longest name has 27 characters, so a
    // line takes 40 and a terminator, well within the buffer. The \r\n comes from the probe's
    // text-mode output.
    std::string text;
    for (const auto& [name, value] : results) {
        char line[96];
        std::snprintf(line, sizeof line, "%s 0x%08x\r\n", name, value);
        text += line;
    }
    return text;
}

TEST(DoubleDistribution, RegistersOnlyFromAnArchiveInTheCurrentDirectory) {
    distribution absent;
    // The first run has no archive, so registration fails with "file not found", and the query
    // after it shows that the failure left nothing registered.
    absent.archive_in_cwd = false;
    run_result r = probe(absent, {u"registered", u"register", u"install.tar.gz", u"registered"});
    EXPECT_EQ(r.err, stderr_lines({{"WslIsDistributionRegistered", 0},
                                   {"WslRegisterDistribution", 0x80070002},
                                   {"WslIsDistributionRegistered", 0}}));
    EXPECT_FALSE(r.after.registered);

    // The archive is present both times here, so the second failure can only come from the
    // registration that the first call stored.
    r = probe(distribution{}, {u"register", u"install.tar.gz", u"registered", u"register",
                               u"install.tar.gz"});
    EXPECT_EQ(r.err, stderr_lines({{"WslRegisterDistribution", 0},
                                   {"WslIsDistributionRegistered", 1},
                                   {"WslRegisterDistribution", 0x800700B7}}));
    EXPECT_TRUE(r.after.registered);
    // The failed call has its line too: the journal records calls, not successes.
    ASSERT_EQ(r.journal.size(), 3u);
    EXPECT_EQ(r.journal[0].function, "WslRegisterDistribution");
    EXPECT_EQ(r.journal[0].distribution, harness::registration_name);
    EXPECT_EQ(r.journal[0].archive, u"install.tar.gz");
    EXPECT_EQ(r.journal[0].result, 0u);
    EXPECT_EQ(r.journal[2].result, 0x800700B7u);
}

TEST(DoubleDistribution, RunsTheLaunchersFixedCommandLines) {
    distribution d;
    d.registered = true;
    // The double's first-boot tool copies this text to /run/wsl_firstboot_uid, and cat then reads
    // it from there. The output below therefore depends on the order of the operations.
    d.first_boot_uid_text = "4242\n";
    run_result r = probe(d, {u"interactive", harness::rm_resolv_conf, u"interactive",
                             harness::first_boot_tool, u"launch", harness::cat_first_boot_uid,
                             u"configure", u"4242", u"7"});
    // The line ends in a bare \n because the child and the probe pass these bytes on with
    // WriteFile; only the probe's own printf lines get \r\n.
    EXPECT_EQ(r.out, "4242\n");  // cat, through the pipe, unchanged
    // This is cat's exit code: the probe returns that of the last launched command, and configure
    // does not change it.
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(r.after.resolv_conf);
    EXPECT_EQ(r.after.first_boot_uid_file, "4242\n");
    EXPECT_EQ(r.after.default_uid, 4242u);
    EXPECT_EQ(r.after.flags, 7u);
    // One line for each operation, in the order of the arguments, so the indexes below follow that
    // order.
    ASSERT_EQ(r.journal.size(), 4u);
    EXPECT_EQ(r.journal[0].command, harness::rm_resolv_conf);
    EXPECT_EQ(r.journal[0].words, (words{u"/bin/rm", u"/etc/resolv.conf"}));
    EXPECT_TRUE(r.journal[0].use_cwd);
    EXPECT_TRUE(r.journal[0].out_pointer);
    EXPECT_EQ(r.journal[2].function, "WslLaunch");
    // The pipe is the one that the probe makes for "launch"; the double reports what kind of
    // handle it was given.
    EXPECT_EQ(r.journal[2].stdout_handle, "pipe");
    EXPECT_EQ(r.journal[3].uid, 4242u);

    // Removal fails when the file is not there, and so does cat.
    d.resolv_conf = false;
    d.first_boot_uid_text.reset();
    run_result again = probe(d, {u"interactive", harness::rm_resolv_conf, u"launch",
                      harness::cat_first_boot_uid});
    // Each complaint stands before its report line because the probe reports after the command has
    // ended. Both launches return 0: a program that fails is still a launch that worked.
    EXPECT_EQ(again.err, "rm: cannot remove /etc/resolv.conf: No such file or directory\n"
                         "WslLaunchInteractive 0x00000000\r\n"
                         "cat: /run/wsl_firstboot_uid: No such file or directory\n"
                         "WslLaunch 0x00000000\r\n");
    EXPECT_EQ(again.exit_code, 1u);
}

TEST(DoubleDistribution, FirstBootToolCanFailAndLeaveNoId) {
    distribution d;
    d.registered = true;
    // The double returns the chosen code before it writes the id, so 9 must come through and no
    // uid file may appear.
    d.first_boot_succeeds = false;
    d.first_boot_exit_code = 9;
    run_result r = probe(d, {u"interactive", harness::first_boot_tool});
    EXPECT_EQ(r.exit_code, 9u);
    EXPECT_EQ(r.after.first_boot_uid_file, std::nullopt);
}

// The id program takes its operand as a shell would, quotes and all.
TEST(DoubleDistribution, IdLooksUpTheWordAfterShellQuoting) {
    distribution d;
    d.registered = true;
    // The name holds a blank and an apostrophe, so the lookup works only if the quoting is undone
    // exactly. Its uid is the third field, 1234.
    d.passwd.push_back("it's me:x:1234:100::/home/x:/bin/sh");
    // The name is given as UTF-8 bytes, since the double converts the wanted name to UTF-8 and
    // compares bytes.
    d.passwd.push_back("\xc3\xa9lo\xc3\xafse:x:1235:100::/home/e:/bin/sh");
    const struct {
        std::u16string command;
        std::string out, err;
        unsigned code;
    } cases[] = {
        {u"/usr/bin/id -u 'root'", "0\n", "", 0},
        {u"/usr/bin/id -u 'it'\\''s me'", "1234\n", "", 0},
        {u"/usr/bin/id -u '\u00e9lo\u00efse'", "1235\n", "", 0},
        {u"/usr/bin/id -u 'nosuch'", "", "id: nosuch: no such user\n", 1},
        {u"/usr/bin/id -u -- '-r'", "", "id: -r: no such user\n", 1},
        {u"/usr/bin/id -u -r", "", "id: invalid option -- 'r'\n", 1},
        {u"/usr/bin/id -u it's me", "", "sh: 1: Syntax error: unsupported command line\n", 2},
        {u"/usr/bin/id -u $(reboot)", "", "sh: 1: Syntax error: unsupported command line\n", 2},
    };
    // Each command gets a run of its own, so its output and exit code cannot mix with another's.
    // An unclosed quote or $(reboot) is refused by the splitter and ends with 2, while an unknown
    // user ends with 1.
    for (const auto& c : cases) {
        run_result r = probe(d, {u"launch", c.command});
        EXPECT_EQ(r.out, c.out) << harness::to_utf8(c.command);
        // The report is 0 in all cases, even when the command fails: the program's failure shows
        // in the exit code only.
        EXPECT_EQ(r.err, c.err + "WslLaunch 0x00000000\r\n") << harness::to_utf8(c.command);
        EXPECT_EQ(r.exit_code, c.code) << harness::to_utf8(c.command);
    }
}

// Redirected launches are real processes behind a real pipe: nothing at
// all, or far more than a pipe holds, and every bit of the exit code.
TEST(DoubleLaunch, RedirectedOutputOfAnySizeAndTheFullExitCode) {
    distribution d;
    d.registered = true;
    std::string big;
    // Counts upwards until the text has at least 1 MiB (1048576 bytes). As the lines differ, a
    // block that was lost, repeated or moved would change the text.
    for (size_t i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i) + "\n";
    // nullopt leaves the launch result alone. The exit code has all bits set and travels to the
    // child as the decimal 4294967295.
    d.commands.push_back({u"big", std::nullopt, 0xFFFFFFFFu, big, ""});
    d.commands.push_back({u"silent", std::nullopt, 0u, "", ""});
    run_result r = probe(d, {u"launch", u"big"});
    EXPECT_EQ(r.out.size(), big.size());
    // EXPECT_TRUE keeps a failure from printing both texts, a megabyte each; the size check above
    // gives the useful number.
    EXPECT_TRUE(r.out == big);
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);

    // Without output the probe's read has to end by itself, which needs all write ends of the pipe
    // closed once the child is gone. One left open would hang the run, and timed_out would show
    // it.
    r = probe(d, {u"launch", u"silent"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(r.timed_out);
}

TEST(DoubleLaunch, InteractiveOutputReachesTheConsoleAndCodeIsStored) {
    distribution d;
    d.registered = true;
    // The leading blank belongs to the command: configured commands are matched as exact text,
    // before any splitting.
    d.commands.push_back({u" loud", std::nullopt, 0x80000001u, "to out\n", "to err\n"});
    run_result r = probe(d, {u"interactive", u" echo a 'b  c'", u"interactive", u" loud"});
    // The first command goes through the double's own echo, which joins words with one blank, so
    // the two blanks survive only because they were quoted. The second prints its configured text.
    EXPECT_EQ(r.out, "a b  c\nto out\n");
    EXPECT_EQ(r.err, "WslLaunchInteractive 0x00000000\r\nto err\nWslLaunchInteractive 0x00000000\r\n");
    // The code of the second command, with its top bit set, replaces the 0 of the first.
    EXPECT_EQ(r.exit_code, 0x80000001u);
    ASSERT_EQ(r.journal.size(), 2u);
    EXPECT_EQ(r.journal[0].words, (words{u"echo", u"a", u"b  c"}));
}

TEST(DoubleLaunch, ConfiguredFailuresReplaceTheWork) {
    distribution d;
    d.registered = true;
    // A failure forced for a function keeps its work from being done, so the uid 5 passed below
    // must not be stored.
    d.results.push_back({"WslConfigureDistribution", 0x80004005u});
    // Here one command is made to fail, not the whole function. The double returns the value
    // without starting a child, so standard error holds nothing but the report.
    d.commands.push_back({u"cat /run/wsl_firstboot_uid", 0x8007019Eu, 0, "", ""});
    run_result r = probe(d, {u"configure", u"5", u"7", u"launch", harness::cat_first_boot_uid,
                             u"interactive", u"true"});
    EXPECT_EQ(r.err, stderr_lines({{"WslConfigureDistribution", 0x80004005},
                                   {"WslLaunch", 0x8007019E},
                                   {"WslLaunchInteractive", 0}}));
    // Still 0, the value from before the call, and not the 5 that was passed.
    EXPECT_EQ(r.after.default_uid, 0u);

    // With no row for "true", both launch functions reach the registration test and return its
    // error, 0x80070490, without running anything.
    d.registered = false;
    r = probe(d, {u"interactive", u"true", u"launch", u"true"});
    EXPECT_EQ(r.err, stderr_lines({{"WslLaunchInteractive", 0x80070490},
                                   {"WslLaunch", 0x80070490}}));
}

}  // namespace


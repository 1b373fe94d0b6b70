// SPDX-License-Identifier: MIT
// Words from the Windows command line reach the distribution as the runtime
// split them: no quoting added, no wildcard expanded, every code unit kept.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

harness::run_result run_checked(const harness::distribution& d, const std::vector<std::u16string>& args) {
    harness::run_result r = harness::run_orvane(d, args);
    check_sound_run(r);
    return r;
}

// The last call of the run, which for these tests is the one that matters.
const harness::wsl_call& last_call(const harness::run_result& r) {
    static const harness::wsl_call none;
    EXPECT_FALSE(r.journal.empty());
    return r.journal.empty() ? none : r.journal.back();
}

TEST(CommandLine, QuotedUserNameWithBlanksIsOneName) {
    harness::distribution d = registered();
    d.passwd.push_back("mary ann:x:1200:100::/home/m:/bin/sh");
    harness::run_result r = harness::run_orvane_raw(d, u"config --default-user \"mary ann\"");
    check_sound_run(r);
    EXPECT_EQ(describe(r.journal),
              (std::vector<std::string>{j_registered, j_id("'mary ann'"), j_configure(1200)}));
    EXPECT_EQ(r.exit_code, 0u);
}

TEST(CommandLine, EscapedQuoteInUserName) {
    harness::distribution d = registered();
    d.passwd.push_back("o\"neil:x:1201:100::/home/o:/bin/sh");
    harness::run_result r = harness::run_orvane_raw(d, u"config --default-user \"o\\\"neil\"");
    check_sound_run(r);
    EXPECT_EQ(describe(r.journal),
              (std::vector<std::string>{j_registered, j_id("'o\"neil'"), j_configure(1201)}));
}

// install.tar.gz lies in the launcher's directory, so an expanding runtime
// would have replaced *.gz by its name.
TEST(CommandLine, RunWordsKeepBlanksAndWildcardsUnexpanded) {
    harness::run_result r = harness::run_orvane_raw(registered(), u"run echo \"a  b\" *.gz ? [ab]*");
    check_sound_run(r);
    EXPECT_EQ(describe(r.journal),
              (std::vector<std::string>{j_registered, j_interactive(true, " echo a  b *.gz ? [ab]*")}));
    EXPECT_EQ(r.out, "a b *.gz ? [ab]*\n");
}

TEST(CommandLine, EmptyWordsStillGetTheirBlank) {
    EXPECT_EQ(last_call(run_checked(registered(), {u"run", u"", u""})).command, u"  ");
    EXPECT_EQ(last_call(run_checked(registered(), {u"-c", u"echo", u"", u"x"})).command, u" echo  x");
}

TEST(CommandLine, VeryLongRunWordArrivesWhole) {
    const std::u16string word(32000, u'w');
    harness::run_result r = run_checked(registered(), {u"run", u"echo", word});
    EXPECT_EQ(last_call(r).command, u" echo " + word);
    EXPECT_EQ(r.out, std::string(32000, 'w') + "\n");
    EXPECT_EQ(r.exit_code, 0u);
}

TEST(CommandLine, VeryLongUserNameIsLookedUpWhole) {
    const std::u16string name(32000, u'n');
    harness::run_result r = run_checked(registered(), {u"config", u"--default-user", name});
    EXPECT_EQ(last_call(r).words, (std::vector<std::u16string>{u"/usr/bin/id", u"-u", u"--", name}));
    EXPECT_EQ(r.out, error_line(0x80070057u));
    EXPECT_EQ(r.exit_code, 1u);
}

TEST(CommandLine, NonAsciiWordsPassUnchanged) {
    harness::run_result r =
        run_checked(registered(), {u"run", u"echo", u"Gr\u00fc\u00dfe", u"\u65e5\u672c", u"\U0001F427"});
    EXPECT_EQ(last_call(r).command, u" echo Gr\u00fc\u00dfe \u65e5\u672c \U0001F427");
    EXPECT_EQ(r.out, "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\xa7\n");
}

TEST(CommandLine, UnpairedSurrogatesPassUnchanged) {
    const std::u16string high(1, char16_t(0xD800)), low(1, char16_t(0xDC00));
    harness::run_result r = run_checked(registered(), {u"run", u"echo", u"a" + high, low + u"b"});
    EXPECT_EQ(last_call(r).command, u" echo a" + high + u" " + low + u"b");
}

// The failure message of such a launch ends with the error line and status 1
// (its characters are checked whole in message_text_test.cpp).
TEST(CommandLine, FailedLaunchOfNonAsciiCommandLineStillReports) {
    const std::u16string line = u" echo \u65e5\u672c";
    harness::run_result r = run_checked(
        with_command(registered(), {line, 0x80004005u, 0, "", ""}), {u"run", u"echo", u"\u65e5\u672c"});
    EXPECT_EQ(last_call(r).command, line);
    EXPECT_EQ(r.out.rfind("WslLaunchInteractive ", 0), 0u) << visible(r.out);
    const std::string tail = error_line(0x80004005u);
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << visible(r.out);
    EXPECT_EQ(r.exit_code, 1u);
}

}  // namespace

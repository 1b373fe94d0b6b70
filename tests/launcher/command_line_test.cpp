// SPDX-License-Identifier: MIT
// Words from the Windows command line reach the distribution as the runtime
// split them: no quoting added, no wildcard expanded, every code unit kept.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

const std::u16string long_run_word(32000, u'w');
const std::u16string long_user_name(32000, u'n');

// One run and what it must show; a check left empty is not made.
struct words_case {
    std::string name;
    harness::distribution set_up;
    std::vector<std::u16string> args = {};  // each quoted for the Windows command line...
    std::u16string typed = u"";           // ...or, when not empty, this tail as typed
    std::optional<std::vector<std::string>> journal = std::nullopt;  // describe() of each call
    std::optional<std::u16string> command = std::nullopt;  // the last call's command line
    std::optional<std::vector<std::u16string>> words = std::nullopt;  // its words in the distribution
    std::optional<std::string> out = std::nullopt;
    std::optional<std::uint32_t> exit_code = std::nullopt;
};

void PrintTo(const words_case& c, std::ostream* os) { *os << c.name; }

harness::distribution with_user(const std::string& passwd_line) {
    harness::distribution d = registered();
    d.passwd.push_back(passwd_line);
    return d;
}

class CommandLine : public testing::TestWithParam<words_case> {};

TEST_P(CommandLine, ReachesTheDistribution) {
    const words_case& c = GetParam();
    harness::run_result r = c.typed.empty() ? harness::run_orvane(c.set_up, c.args)
                                            : harness::run_orvane_raw(c.set_up, c.typed);
    check_sound_run(r);
    if (c.journal) {
        EXPECT_EQ(describe(r.journal), *c.journal);
    }
    if (c.command || c.words) {
        ASSERT_FALSE(r.journal.empty());
        if (c.command) {
            EXPECT_EQ(r.journal.back().command, *c.command);
        }
        if (c.words) {
            EXPECT_EQ(r.journal.back().words, *c.words);
        }
    }
    if (c.out) {
        EXPECT_EQ(r.out, *c.out);
    }
    if (c.exit_code) {
        EXPECT_EQ(r.exit_code, *c.exit_code);
    }
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLine, testing::ValuesIn(std::vector<words_case>{
    {.name = "quoted_user_name_with_blanks_is_one_name",
     .set_up = with_user("mary ann:x:1200:100::/home/m:/bin/sh"),
     .typed = u"config --default-user \"mary ann\"",
     .journal = std::vector<std::string>{j_registered, j_id("'mary ann'"), j_configure(1200)},
     .exit_code = 0},
    {.name = "escaped_quote_in_user_name",
     .set_up = with_user("o\"neil:x:1201:100::/home/o:/bin/sh"),
     .typed = u"config --default-user \"o\\\"neil\"",
     .journal = std::vector<std::string>{j_registered, j_id("'o\"neil'"), j_configure(1201)}},
    // install.tar.gz lies in the launcher's directory, so an expanding runtime
    // would have replaced *.gz by its name.
    {.name = "run_words_keep_blanks_and_wildcards_unexpanded",
     .set_up = registered(),
     .typed = u"run echo \"a  b\" *.gz ? [ab]*",
     .journal = std::vector<std::string>{j_registered, j_interactive(true, " echo a  b *.gz ? [ab]*")},
     .out = "a b *.gz ? [ab]*\n"},
    {.name = "empty_words_still_get_their_blank", .set_up = registered(), .args = {u"run", u"", u""},
     .command = u"  "},
    {.name = "empty_words_still_get_their_blank_after_dash_c", .set_up = registered(),
     .args = {u"-c", u"echo", u"", u"x"}, .command = u" echo  x"},
    {.name = "very_long_run_word_arrives_whole", .set_up = registered(),
     .args = {u"run", u"echo", long_run_word}, .command = u" echo " + long_run_word,
     .out = std::string(32000, 'w') + "\n", .exit_code = 0},
    {.name = "very_long_user_name_is_looked_up_whole", .set_up = registered(),
     .args = {u"config", u"--default-user", long_user_name},
     .words = std::vector<std::u16string>{u"/usr/bin/id", u"-u", u"--", long_user_name},
     .out = error_line(0x80070057u), .exit_code = 1},
    {.name = "non_ascii_words_pass_unchanged", .set_up = registered(),
     .args = {u"run", u"echo", u"Gr\u00fc\u00dfe", u"\u65e5\u672c", u"\U0001F427"},
     .command = u" echo Gr\u00fc\u00dfe \u65e5\u672c \U0001F427",
     .out = "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\xa7\n"},
    {.name = "unpaired_surrogates_pass_unchanged", .set_up = registered(),
     .args = {u"run", u"echo", u"a" + high_surrogate, low_surrogate + u"b"},
     .command = u" echo a" + high_surrogate + u" " + low_surrogate + u"b"},
}), [](const testing::TestParamInfo<words_case>& info) { return info.param.name; });

// The failure message of such a launch ends with the error line and status 1
// (its characters are checked whole in message_text_test.cpp).
TEST(CommandLineFailure, FailedLaunchOfNonAsciiCommandLineStillReports) {
    const std::u16string line = u" echo \u65e5\u672c";
    harness::run_result r = harness::run_orvane(
        with_command(registered(), {.command_line = line, .hresult = 0x80004005u}),
        {u"run", u"echo", u"\u65e5\u672c"});
    check_sound_run(r);
    ASSERT_FALSE(r.journal.empty());
    EXPECT_EQ(r.journal.back().command, line);
    EXPECT_EQ(r.out.rfind("WslLaunchInteractive ", 0), 0u) << visible(r.out);
    const std::string tail = error_line(0x80004005u);
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << visible(r.out);
    EXPECT_EQ(r.exit_code, 1u);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The numbers read back from commands inside the distribution, and how a
// user name reaches the id program.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

constexpr std::uint32_t no_number = 0xFFFFFFFFu;

// "config --default-user n" with the id program printing OUT and exiting
// with EXIT_CODE: either that uid is configured, or the error line for
// E_INVALIDARG ends the run.
row number_row(const std::string& name, const std::string& out, std::uint32_t uid,
               std::uint32_t exit_code = 0) {
    row r{.name = name,
          .set_up = with_command(registered(), {.command_line = u"/usr/bin/id -u -- 'n'",
                                                .exit_code = exit_code,
                                                .out = out}),
          .args = {u"config", u"--default-user", u"n"},
          .out = "",
          .exit_code = 0,
          .journal = {j_registered, j_id("'n'")}};
    if (uid == no_number) {
        r.out = error_line(0x80070057u);
        r.exit_code = 1;
    } else {
        r.journal.push_back(j_configure(uid));
    }
    return r;
}

class CapturedNumber : public testing::TestWithParam<row> {};
TEST_P(CapturedNumber, Run) { run_row(GetParam()); }

// strtoul's base-10 rules with 32-bit unsigned long, on the first 63 bytes;
// a non-zero exit code, no digit or a value out of range is no number.
INSTANTIATE_TEST_SUITE_P(Rows, CapturedNumber, testing::ValuesIn(std::vector<row>{
    number_row("number_and_newline", "1000\n", 1000),
    number_row("number_alone", "1000", 1000),
    number_row("blanks_number_word", "  42 users\n", 42),
    number_row("leading_white_space", "\t\n\v\f\r 12\n", 12),
    number_row("plus_sign", "+7\n", 7),
    number_row("hex_prefix_is_zero_then_word", "0x10\n", 0),
    number_row("minus_zero", "-0\n", 0),
    number_row("minus_wraps_modulo_2_32", "-4294967295\n", 1),
    number_row("largest_real_id", "4294967294\n", 4294967294u),
    number_row("ffffffff_means_none", "4294967295\n", no_number),
    number_row("above_32_bits", "4294967296\n", no_number),
    number_row("far_above_32_bits", "99999999999999999999999\n", no_number),
    number_row("minus_one", "-1\n", no_number),
    number_row("negative_beyond_range", "-4294967296\n", no_number),
    number_row("lone_minus", "-\n", no_number),
    number_row("letters_only", "tux\n", no_number),
    number_row("no_output", "", no_number),
    number_row("text_ends_at_nul", std::string("12\0" "34\n", 6), 12),
    number_row("non_zero_exit", "1000\n", no_number, 1),
    number_row("exit_ffffffff", "1000\n", no_number, 0xFFFFFFFFu),
    // Only the first 63 bytes decide; the rest is read and dropped.
    number_row("digit_is_byte_63", std::string(62, ' ') + "5", 5),
    number_row("digit_is_byte_64", std::string(63, ' ') + "5", no_number),
    number_row("number_cut_after_63_bytes", std::string(62, '0') + "78\n", 7),
    number_row("one_mib_after_the_number", "1000\n" + std::string(1 << 20, 'x'), 1000),
    number_row("one_mib_of_blanks", std::string(1 << 20, ' '), no_number),
}), row_name());

struct name_case {
    std::string label;
    std::u16string name;
    std::optional<std::uint32_t> uid;  // its passwd entry's id; nullopt: no entry
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

class UserName : public testing::TestWithParam<name_case> {};

// Whatever the name holds, the distribution's shell takes it as one literal
// word: the id program gets exactly [-u, --, NAME] and the passwd lookup works.
TEST_P(UserName, ReachesIdAsOneLiteralWord) {
    const name_case& c = GetParam();
    harness::distribution d = registered();
    if (c.uid) d.passwd.push_back(harness::to_utf8(c.name) + ":x:" + std::to_string(*c.uid) + ":100::/home/x:/bin/sh");
    harness::run_result r = harness::run_orvane(d, {u"config", u"--default-user", c.name});
    check_sound_run(r);
    ASSERT_GE(r.journal.size(), 2u);
    const harness::wsl_call& id = r.journal[1];
    EXPECT_EQ(id.function, "WslLaunch");
    EXPECT_TRUE(id.shell_ok) << harness::to_utf8(id.command);
    EXPECT_EQ(id.words, (std::vector<std::u16string>{u"/usr/bin/id", u"-u", u"--", c.name}))
        << harness::to_utf8(id.command);
    if (c.uid) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_EQ(r.after.default_uid, *c.uid);
    } else {
        EXPECT_EQ(r.out, error_line(0x80070057u));
        EXPECT_EQ(r.exit_code, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, UserName, testing::Values(
    name_case{"single_quote", u"o'brien", 1001},
    name_case{"only_quotes", u"''", 1002},
    name_case{"blanks", u"two  words ", 1003},
    name_case{"semicolon", u"a;reboot", 1004},
    name_case{"command_substitution", u"$(reboot)", 1005},
    name_case{"backquotes", u"`reboot`", 1006},
    name_case{"variable_and_glob", u"$HOME*?[a]", 1007},
    name_case{"operators", u"a|b&c>d<e", 1008},
    name_case{"backslash_and_double_quote", u"b\\s\"q", 1009},
    name_case{"non_ascii", u"J\u00fcrgen\u65e5\u672c", 1010},
    name_case{"tilde", u"~root", 1011},
    // An operand after "--", never an option of the id program.
    name_case{"leading_dash", u"-r", 1012},
    name_case{"double_dash", u"--", 1013},
    // passwd lines cannot hold a line feed: the name arrives whole and is unknown.
    name_case{"line_feed", u"first\nsecond", std::nullopt},
    name_case{"empty", u"", std::nullopt}),
    [](const testing::TestParamInfo<name_case>& info) { return info.param.label; });

// The exact command line for a name with quotes: '\'' for each inner quote.
TEST(UserNameQuoting, InnerQuoteBecomesQuoteBackslashQuoteQuote) {
    harness::run_result r =
        harness::run_orvane(registered(), {u"config", u"--default-user", u"it's'"});
    check_sound_run(r);
    ASSERT_GE(r.journal.size(), 2u);
    EXPECT_EQ(r.journal[1].command, u"/usr/bin/id -u -- 'it'\\''s'\\'''");
}

}  // namespace

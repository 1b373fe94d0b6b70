// SPDX-License-Identifier: MIT
// The two readings of an INI file, and WSL's integers and booleans, on the
// cases that the linter's black-box tables do not reach.
#include "ini_file.h"

#include <gtest/gtest.h>

namespace {

using wslimage::check_reading;
using wslimage::wsl_reading;

// WSL's integers are strtol's with base 0; its booleans four words.
TEST(IniFile, WslNumbersAndBooleans)
{
    const struct { const char* text; std::optional<int64_t> number; } numbers[] = {
        {"1000", 1000}, {"0x3e8", 1000}, {"0X3E8", 1000}, {"01750", 1000}, {"-5", -5}, {"+7", 7}, {"0", 0},
        {"", std::nullopt}, {"10a0", std::nullopt}, {"1e3", std::nullopt}, {"08", std::nullopt},
        {" 1000", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& n : numbers) {
        EXPECT_EQ(wslimage::wsl_integer(n.text), n.number) << n.text;
    }
    const struct { const char* text; std::optional<bool> value; } booleans[] = {
        {"true", true}, {"TRUE", true}, {"True", true}, {"1", true}, {"false", false}, {"FaLsE", false},
        {"0", false}, {"yes", std::nullopt}, {"on", std::nullopt}, {"", std::nullopt}, {"01", std::nullopt}};
    for (const auto& b : booleans) {
        EXPECT_EQ(wslimage::wsl_boolean(b.text), b.value) << b.text;
    }
}

// Values: WSL's quotes, escapes and trailing comments; the check's raw text.
TEST(IniFile, ValuesReadTwoWays)
{
    const struct { const char* line; const char* wsl; const char* check; } cases[] = {
        {"k = plain", "plain", "plain"},
        {"k=tight", "tight", "tight"},
        {"\tk  =  spaced out  ", "spaced out", "spaced out"},
        {"k = a # note", "a", "a # note"},
        {"k = \"a # b\" # note", "a # b", "\"a # b\" # note"},
        {"k = \" kept \"", " kept ", "\" kept \""},
        {"k = a\\#b", "a#b", "a\\#b"},
        {"k = a\\\"b", "a\"b", "a\\\"b"},
        {"k =", "", ""},
        {"k = x\r", "x", "x"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("[s]\n") + c.line + "\n";
        const wslimage::WslIni w = wsl_reading(text);
        const wslimage::CheckIni k = check_reading(text);
        ASSERT_EQ(w.end_line, 0) << c.line << ": " << w.end_reason;
        ASSERT_EQ(k.stop_line, 0) << c.line << ": " << k.stop_reason;
        ASSERT_EQ(w.settings.size(), 1u) << c.line;
        ASSERT_EQ(k.settings.size(), 1u) << c.line;
        EXPECT_EQ(w.settings[0].value, c.wsl) << c.line;
        EXPECT_EQ(k.settings[0].value, c.check) << c.line;
    }
}

// Where each reader stops: the line, for the lines that end WSL's reading
// and those that stop the check.
TEST(IniFile, WhereEachReaderStops)
{
    const struct { const char* text; int wsl_end; int check_stop; } cases[] = {
        {"[s]\n; note\nk = v\n", 2, 0},
        {"[s]\n  ; note\n", 2, 0},
        {"[ s ]\nk = v\n", 1, 0},
        {"[s] trailing\n", 1, 0},
        {"[s] # a comment\n", 0, 0},
        {"[1s]\n", 1, 0},
        {"[s_t]\n", 1, 0},
        {"[s]\nk_y = v\n", 2, 0},
        {"[s]\nk.y = v\n", 2, 0},
        {"[s]\nk: v\n", 2, 0},
        {"[s]\nk = \"open\n", 2, 0},
        {"[s]\nk\n", 2, 2},
        {"[s]\n= v\n", 2, 2},
        {"k = v\n[s]\n", 0, 1},
        {"[s]\n[s]\n", 0, 2},
        {"[s]\nk = 1\nK = 2\n", 0, 3},
        {"[s]\n[S]\nk = 1\n", 0, 0},
        {"[s]\r\nk = 1\r\n\r\n# end\r\n", 0, 0},
        {"[s]\rk = 1\r[s]\r", 1, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wsl_reading(c.text).end_line, c.wsl_end) << c.text;
        EXPECT_EQ(check_reading(c.text).stop_line, c.check_stop) << c.text;
    }
}

// WSL keeps the first of two values, case aside; the check joins an
// indented line, blank lines kept within, to the value above it.
TEST(IniFile, RepeatsAndContinuations)
{
    const wslimage::WslIni w = wsl_reading("[S]\nKey = 1\n[s]\nkey = 2\n");
    ASSERT_EQ(w.settings.size(), 1u);
    EXPECT_EQ(w.settings[0].value, "1");
    EXPECT_EQ(w.settings[0].written, "S.Key");
    ASSERT_EQ(w.repeated.size(), 1u);
    EXPECT_EQ(w.repeated[0].line, 4);
    EXPECT_EQ(w.repeated_first[0], 2);

    const wslimage::CheckIni k = check_reading("[s]\nk = a\n\n  b\n\n  # c\n  d\n\nj = e\n");
    ASSERT_EQ(k.settings.size(), 2u);
    EXPECT_EQ(k.settings[0].value, "a\n\nb\n\nd");
    EXPECT_EQ(k.settings[1].value, "e");
    EXPECT_EQ(k.continued, (std::vector<int>{4, 7}));
    EXPECT_EQ(k.continued_from, (std::vector<int>{2, 2}));
}

}  // namespace

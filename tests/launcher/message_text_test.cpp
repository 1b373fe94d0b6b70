// SPDX-License-Identifier: MIT
// Every character of a message reaches the user: UTF-8 on a file or a pipe,
// the UTF-16 text on a console, whatever the command line or the language of
// the system's texts holds; and the launcher's text is out before a child's.
#include <tuple>

#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

constexpr std::uint32_t call_failed = 0x80004005u;
const std::string replacement = "\xef\xbf\xbd";  // U+FFFD in UTF-8

struct text_case {
    std::string name;
    std::string lang;                     // the Linux locale that Wine runs in
    harness::distribution set_up;
    std::vector<std::u16string> args;
    std::string out;                      // exact bytes when redirected
    std::uint32_t exit_code;
};

void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

const std::vector<text_case> text_cases = {
    {.name = "launch_interactive_with_polish_and_japanese", .lang = "en_US.UTF-8",
     .set_up = with_result(registered(), "WslLaunchInteractive", call_failed),
     .args = {u"run", u"echo", u"\u0141ucja", u"\u65e5\u672c"},
     .out = interactive_failed(" echo \xc5\x81ucja \xe6\x97\xa5\xe6\x9c\xac", call_failed) +
            error_line(call_failed),
     .exit_code = 1},
    {.name = "launch_with_polish_user_name", .lang = "en_US.UTF-8",
     .set_up = with_result(registered(), "WslLaunch", call_failed),
     .args = {u"config", u"--default-user", u"\u0141ucja"},
     .out = launch_failed("/usr/bin/id -u -- '\xc5\x81ucja'", call_failed) + error_line(0x80070057u),
     .exit_code = 1},
    // The replacement stands in for the lone unit; nothing after it is lost.
    {.name = "unpaired_surrogates_become_replacements", .lang = "en_US.UTF-8",
     .set_up = with_result(registered(), "WslLaunchInteractive", call_failed),
     .args = {u"run", u"echo", u"a" + high_surrogate, low_surrogate + u"b"},
     .out = interactive_failed(" echo a" + replacement + " " + replacement + "b", call_failed) +
            error_line(call_failed),
     .exit_code = 1},
    {.name = "french_system_text", .lang = "fr_FR.UTF-8",
     .set_up = with_result(registered(), "WslLaunchInteractive", call_failed), .args = {u"run"},
     .out = interactive_failed("", call_failed) +
            error_line(call_failed, "\xc3\x89" "chec de l'appel.\r\n"),
     .exit_code = 1},
    {.name = "russian_system_text", .lang = "ru_RU.UTF-8",
     .set_up = with_result(registered(), "WslLaunchInteractive", call_failed), .args = {u"run"},
     .out = interactive_failed("", call_failed) +
            error_line(call_failed, "\xd0\xa1\xd0\xb1\xd0\xbe\xd0\xb9 "
                                    "\xd0\xb2\xd1\x8b\xd0\xb7\xd0\xbe\xd0\xb2\xd0\xb0.\r\n"),
     .exit_code = 1},
    // The child writes into the same output after the launcher's two messages.
    {.name = "messages_before_child_output", .lang = "en_US.UTF-8", .set_up = unregistered(),
     .args = {u"run", u"echo", u"hi"}, .out = installing + installed + "hi\n", .exit_code = 0},
};

harness::run_options in_locale(const std::string& lang) {
    harness::run_options o;
    o.environment = {"LANG=" + lang, std::string("LOCPATH=") + LAUNCHER_LOCALE_DIR};
    return o;
}

// What a terminal shows of BYTES: control sequences (CSI, OSC and two-byte
// escapes) and carriage returns take no place on the screen.
std::string on_screen(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c != '\x1b' || i + 1 == bytes.size()) {
            out += c;
            continue;
        }
        const char kind = bytes[++i];
        if (kind == '[') {
            while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7e)) ++i;
            ++i;
        } else if (kind == ']') {
            while (i + 1 < bytes.size() && bytes[i + 1] != '\x07' &&
                   !(bytes[i + 1] == '\x1b' && i + 2 < bytes.size() && bytes[i + 2] == '\\'))
                ++i;
            i += bytes[i + 1] == '\x07' ? 1 : 2;
        }
    }
    return out;
}

TEST(OnScreen, DropsControlSequencesAndCarriageReturns) {
    EXPECT_EQ(on_screen("\x1b]0;title\x07\x1b[?25lab\r\r\n\x1b[?25h\x1b]2;t\x1b\\c\x1b" "7d"), "ab\ncd");
}

class Redirected
    : public testing::TestWithParam<std::tuple<text_case, harness::standard_output>> {};

TEST_P(Redirected, ArrivesWholeAsUtf8) {
    const auto& [c, output] = GetParam();
    harness::run_options o = in_locale(c.lang);
    o.output = output;
    harness::run_result r = harness::run_orvane(c.set_up, c.args, o);
    check_sound_run(r);
    EXPECT_EQ(r.out, c.out) << "got:\n" << visible(r.out) << "\nwanted:\n" << visible(c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Redirected,
    testing::Combine(testing::ValuesIn(text_cases),
                     testing::Values(harness::standard_output::file, harness::standard_output::pipe)),
    [](const testing::TestParamInfo<Redirected::ParamType>& info) {
        const bool pipe = std::get<1>(info.param) == harness::standard_output::pipe;
        return std::get<0>(info.param).name + (pipe ? "_pipe" : "_file");
    });

class OnTerminal : public testing::TestWithParam<text_case> {};

// The console converts through the Linux locale, a UTF-8 one in every case.
TEST_P(OnTerminal, IsSeenWhole) {
    const text_case& c = GetParam();
    harness::run_options o = in_locale(c.lang);
    o.input = harness::console_input::terminal;
    o.output = harness::standard_output::terminal;
    o.timeout_seconds = 30;
    harness::run_result r = harness::run_orvane(c.set_up, c.args, o);
    check_sound_run(r);
    const std::string seen = on_screen(r.terminal), wanted = on_screen(c.out);
    EXPECT_NE(seen.find(wanted), std::string::npos)
        << "seen:\n" << visible(seen) << "\nwanted:\n" << visible(wanted);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Texts, OnTerminal, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<text_case>& info) { return info.param.name; });

}  // namespace

// SPDX-License-Identifier: MIT
// The console side: the window title, and the key prompt under a real
// terminal (it waits for one key) and without console input (it does not hang).
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

harness::run_options terminal(const std::string& keys, int timeout_seconds) {
    harness::run_options o;
    o.input = harness::console_input::terminal;
    o.keys = keys;
    o.key_delay_ms = 1500;
    o.timeout_seconds = timeout_seconds;
    return o;
}

harness::distribution shell_exits_ffffffff() {
    return with_command(registered(), {.command_line = u"", .exit_code = 0xFFFFFFFFu});
}

TEST(KeyPrompt, ShellExitFfffffffWaitsForOneKeyThenExits) {
    harness::run_result r = harness::run_orvane(shell_exits_ffffffff(), {}, terminal("x", 30));
    check_sound_run(r);
    EXPECT_EQ(r.out, press_any_key);
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);
}

// The title reaches the console that the terminal shows as the configured
// characters, converted through a UTF-8 locale.
TEST(ConsoleTitle, IsTheConfiguredTitle) {
    harness::run_options o = terminal("", 30);
    o.environment = {"LANG=en_US.UTF-8", std::string("LOCPATH=") + LAUNCHER_LOCALE_DIR};
    harness::run_result r = harness::run_orvane(registered(), {u"run", u"true"}, o);
    check_sound_run(r);
    EXPECT_EQ(r.exit_code, 0u);
    const std::string title_sequence =
        "\x1b]0;" + harness::to_utf8(harness::built_identity().console_title) + "\x07";
    EXPECT_NE(r.terminal.find(title_sequence), std::string::npos) << visible(r.terminal);
}

// Nobody presses a key: the launcher is still waiting when the run is cut
// off, long after a cold Wine has had time to reach the prompt.
TEST(KeyPrompt, WithoutAKeyItKeepsWaiting) {
    harness::run_result r = harness::run_orvane(shell_exits_ffffffff(), {}, terminal("", 20));
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.out, press_any_key);
}

TEST(KeyPrompt, WslMissingWithoutArgumentsWaitsForAKey) {
    harness::run_options o = terminal("q", 30);
    o.missing_export = "library";
    harness::run_result r = harness::run_orvane(registered(), {}, o);
    check_sound_run(r);
    EXPECT_EQ(r.out, wsl_missing + press_any_key);
    EXPECT_EQ(r.exit_code, 1u);
}

TEST(KeyPrompt, FailedInstallationWithoutArgumentsWaitsForAKey) {
    harness::run_result r = harness::run_orvane(
        with_result(unregistered(), "WslRegisterDistribution", 0x80004005u), {}, terminal("q", 30));
    check_sound_run(r);
    EXPECT_EQ(r.out, installing + register_failed(0x80004005u) + error_line(0x80004005u) + press_any_key);
    EXPECT_EQ(r.exit_code, 1u);
}

// With arguments there is no prompt: the run ends without any key typed.
TEST(KeyPrompt, RunCommandExitFfffffffDoesNotWait) {
    harness::run_result r = harness::run_orvane(
        with_command(registered(), {.command_line = u" big", .exit_code = 0xFFFFFFFFu}),
        {u"run", u"big"}, terminal("", 30));
    check_sound_run(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);
}

// Standard input from /dev/null and no console to read a key from: the
// prompt is written and the launcher still ends.
TEST(KeyPrompt, NoConsoleInputDoesNotHang) {
    harness::run_options o;
    o.timeout_seconds = 30;
    harness::run_result r = harness::run_orvane(shell_exits_ffffffff(), {}, o);
    check_sound_run(r);
    EXPECT_EQ(r.out, press_any_key);
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The command table, the installation sequence and the failure tails of the
// launcher, one scenario per row.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

// The whole standard error expected when the resolver file is absent before the installation. Only
// the missing_resolver_file_is_no_failure row uses it, as .err, while .out there stays the plain
// success text. The complaint therefore has to arrive on standard error and must not mix with the
// launcher's own messages. The closing newline is part of the expected text.
const std::string rm_complaint = "rm: cannot remove /etc/resolv.conf: No such file or directory\n";

// An empty fixture: a row carries its whole starting state and all its expectations, so rows can
// be added, dropped or reordered freely. The three tables of this file have a fixture type each,
// which lets them share the prefix Rows and the test name Run without clashing. A row's name only
// has to be unique within its own table, and GoogleTest accepts only letters, digits and
// underscores in it. Names that differ only in case, such as help_registered and HELP_registered,
// count as different.
class CommandTable : public testing::TestWithParam<row> {};
// How far a run got shows in the journal, not just in the output. For config --default-user
// nobody2 the journal stops after the id query: no configure call follows, the error line carries
// 0x80070057 and the default user stays 0. For config with a wrong number of words it stops even
// earlier, at j_registered, because the words are checked before the distribution is asked
// anything. An unregistered start puts j_installation() in front: run echo hi then prints the
// installing and installed texts and "hi", and leaves user 1000 as the default.
TEST_P(CommandTable, Run) { run_row(GetParam()); }

// The first word picks the command, exactly and case-sensitively; an
// unregistered distribution is installed first whatever the word.
INSTANTIATE_TEST_SUITE_P(Rows, CommandTable, testing::ValuesIn(std::vector<row>{
    // No arguments: the default shell in the home directory (flag false).
    {.name = "no_args_starts_shell_at_home", .set_up = registered(), .args = {}, .out = "",
     .exit_code = 0, .journal = {j_registered, j_interactive(false, "")}},
    {.name = "no_args_shell_exit_code_is_the_status",
     .set_up = with_command(registered(), {.command_line = u"", .exit_code = 42}),
     .args = {}, .out = "",
     .exit_code = 42, .journal = {j_registered, j_interactive(false, "")}},
    // 0xFFFFFFFF from the shell: the prompt, then the code itself.
    {.name = "no_args_shell_exit_ffffffff_prompts",
     .set_up = with_command(registered(), {.command_line = u"", .exit_code = 0xFFFFFFFFu}),
     .args = {},
     .out = press_any_key, .exit_code = 0xFFFFFFFFu,
     .journal = {j_registered, j_interactive(false, "")}},
    {.name = "no_args_unregistered_installs_then_starts_shell", .set_up = unregistered(),
     .args = {}, .out = installing + installed, .exit_code = 0,
     .journal = concat(j_installation(), {j_interactive(false, "")}), .uid_after = 1000},

    {.name = "install_registered_writes_nothing", .set_up = registered(), .args = {u"install"},
     .out = "", .exit_code = 1, .journal = {j_registered}},
    {.name = "install_unregistered_installs_no_shell", .set_up = unregistered(),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = j_installation(), .uid_after = 1000},
    {.name = "install_ignores_further_words", .set_up = unregistered(),
     .args = {u"install", u"now", u"--force"}, .out = installing + installed, .exit_code = 0,
     .journal = j_installation(), .uid_after = 1000},

    // run: the words joined, each after one blank; the current directory.
    {.name = "run_alone_starts_shell_in_cwd", .set_up = registered(), .args = {u"run"}, .out = "",
     .exit_code = 0, .journal = {j_registered, j_interactive(true, "")}},
    {.name = "run_echo_a_b", .set_up = registered(), .args = {u"run", u"echo", u"a", u"b"},
     .out = "a b\n", .exit_code = 0, .journal = {j_registered, j_interactive(true, " echo a b")}},
    {.name = "dash_c_is_run", .set_up = registered(), .args = {u"-c", u"echo", u"a", u"b"},
     .out = "a b\n", .exit_code = 0, .journal = {j_registered, j_interactive(true, " echo a b")}},
    {.name = "run_word_with_blank_becomes_two_words", .set_up = registered(),
     .args = {u"run", u"echo", u"a  b"}, .out = "a b\n", .exit_code = 0,
     .journal = {j_registered, j_interactive(true, " echo a  b")}},
    {.name = "run_exit_code_is_the_status", .set_up = registered(), .args = {u"run", u"exit", u"3"},
     .out = "", .exit_code = 3, .journal = {j_registered, j_interactive(true, " exit 3")}},
    {.name = "run_exit_ffffffff_no_prompt",
     .set_up = with_command(registered(), {.command_line = u" big", .exit_code = 0xFFFFFFFFu}),
     .args = {u"run", u"big"}, .out = "", .exit_code = 0xFFFFFFFFu,
     .journal = {j_registered, j_interactive(true, " big")}},
    {.name = "run_unknown_command_127", .set_up = registered(), .args = {u"run", u"frobnicate"},
     .out = "", .exit_code = 127, .journal = {j_registered, j_interactive(true, " frobnicate")},
     .err = "sh: 1: frobnicate: not found\n"},
    {.name = "run_unregistered_installs_first", .set_up = unregistered(),
     .args = {u"run", u"echo", u"hi"}, .out = installing + installed + "hi\n", .exit_code = 0,
     .journal = concat(j_installation(), {j_interactive(true, " echo hi")}), .uid_after = 1000},

    // config --default-user NAME: the id from the distribution, flags 7.
    {.name = "config_root_sets_uid_0",
     .set_up = with(registered(), [](auto& d) { d.default_uid = 1000; }),
     .args = {u"config", u"--default-user", u"root"}, .out = "", .exit_code = 0,
     .journal = {j_registered, j_id("'root'"), j_configure(0)}, .uid_after = 0},
    {.name = "config_tux_sets_uid_1000", .set_up = registered(),
     .args = {u"config", u"--default-user", u"tux"}, .out = "", .exit_code = 0,
     .journal = {j_registered, j_id("'tux'"), j_configure(1000)}, .uid_after = 1000},
    {.name = "config_unknown_user", .set_up = registered(),
     .args = {u"config", u"--default-user", u"nobody2"}, .out = error_line(0x80070057u),
     .exit_code = 1, .journal = {j_registered, j_id("'nobody2'")},
     .err = "id: nobody2: no such user\n", .uid_after = 0},
    {.name = "config_alone", .set_up = registered(), .args = {u"config"},
     .out = error_line(0x80070057u), .exit_code = 1, .journal = {j_registered}},
    {.name = "config_option_only", .set_up = registered(), .args = {u"config", u"--default-user"},
     .out = error_line(0x80070057u), .exit_code = 1, .journal = {j_registered}},
    {.name = "config_one_word_too_many", .set_up = registered(),
     .args = {u"config", u"--default-user", u"root", u"tux"}, .out = error_line(0x80070057u),
     .exit_code = 1, .journal = {j_registered}},
    {.name = "config_other_option", .set_up = registered(), .args = {u"config", u"--user", u"root"},
     .out = error_line(0x80070057u), .exit_code = 1, .journal = {j_registered}},
    {.name = "config_option_case_matters", .set_up = registered(),
     .args = {u"config", u"--Default-User", u"root"}, .out = error_line(0x80070057u),
     .exit_code = 1, .journal = {j_registered}},
    {.name = "config_unregistered_installs_first", .set_up = unregistered(),
     .args = {u"config", u"--default-user", u"root"}, .out = installing + installed, .exit_code = 0,
     .journal = concat(j_installation(), {j_id("'root'"), j_configure(0)}), .uid_after = 0},

    // Anything else: the usage text, status 1 (0 right after installing).
    {.name = "help_registered", .set_up = registered(), .args = {u"help"}, .out = usage,
     .exit_code = 1, .journal = {j_registered}},
    {.name = "HELP_registered", .set_up = registered(), .args = {u"HELP"}, .out = usage,
     .exit_code = 1, .journal = {j_registered}},
    {.name = "Install_registered", .set_up = registered(), .args = {u"Install"}, .out = usage,
     .exit_code = 1, .journal = {j_registered}},
    {.name = "Run_is_not_run", .set_up = registered(), .args = {u"Run", u"echo", u"x"},
     .out = usage, .exit_code = 1, .journal = {j_registered}},
    {.name = "empty_word_registered", .set_up = registered(), .args = {u""}, .out = usage,
     .exit_code = 1, .journal = {j_registered}},
    {.name = "help_unregistered_installs_then_usage_status_0", .set_up = unregistered(),
     .args = {u"help"}, .out = installing + installed + usage, .exit_code = 0,
     .journal = j_installation(), .uid_after = 1000},
    {.name = "HELP_unregistered", .set_up = unregistered(), .args = {u"HELP"},
     .out = installing + installed + usage, .exit_code = 0, .journal = j_installation()},
    {.name = "Install_unregistered", .set_up = unregistered(), .args = {u"Install"},
     .out = installing + installed + usage, .exit_code = 0, .journal = j_installation()},
}), row_name());

// These rows all run the single word install, so nothing after the installation adds calls or
// output, and all of them end with status 0. What varies is where the sequence stops. A failing
// first-boot tool ends it at j_first_boot, with no attempt to read the id. An id file that is
// absent, empty or not a number ends it at j_cat, with no configure call. A usable id gives the
// full j_installation(uid).
class Installation : public testing::TestWithParam<row> {};
// The final default user alone can't tell these outcomes apart. An id file holding "0" and one
// holding "tux" both leave user 0, but the first goes through a configure call, as
// j_installation(0) shows, and the second ends at j_cat. Keep the journal in such rows, or a
// launcher that skipped the configure call would still pass. The id is read leniently: "  42
// users" gives 42, since leading blanks are skipped and the text after the digits is ignored.
TEST_P(Installation, Run) { run_row(GetParam()); }

// What an installation does besides registering, and what does not fail it.
INSTANTIATE_TEST_SUITE_P(Rows, Installation, testing::ValuesIn(std::vector<row>{
    {.name = "resolver_file_is_removed", .set_up = unregistered(), .args = {u"install"},
     .out = installing + installed, .exit_code = 0, .journal = j_installation(), .uid_after = 1000,
     .resolv_conf_after = false},
    // rm's exit code is never looked at.
    {.name = "missing_resolver_file_is_no_failure",
     .set_up = with(unregistered(), [](auto& d) { d.resolv_conf = false; }), .args = {u"install"},
     .out = installing + installed, .exit_code = 0, .journal = j_installation(),
     .err = rm_complaint, .uid_after = 1000},
    {.name = "first_boot_tool_failing_keeps_default_user",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_succeeds = false; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = {j_registered, j_register, j_rm, j_first_boot}, .uid_after = 0},
    {.name = "first_boot_tool_exit_ffffffff_is_failure",
     .set_up = with(unregistered(),
                    [](auto& d) { d.first_boot_succeeds = false; d.first_boot_exit_code = 0xFFFFFFFFu; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = {j_registered, j_register, j_rm, j_first_boot}, .uid_after = 0},
    // A launch failure of the tool writes 1003 and counts as "tool failed".
    {.name = "first_boot_tool_not_launched",
     .set_up = with_command(unregistered(),
                            {.command_line = harness::first_boot_tool, .hresult = 0x80004005u}),
     .args = {u"install"},
     .out = installing +
            interactive_failed(harness::to_utf8(harness::first_boot_tool), 0x80004005u) + installed,
     .exit_code = 0, .journal = {j_registered, j_register, j_rm, j_first_boot}, .uid_after = 0},
    {.name = "first_boot_leaves_no_id_file",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_uid_text = std::nullopt; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = {j_registered, j_register, j_rm, j_first_boot, j_cat},
     .err = "cat: /run/wsl_firstboot_uid: No such file or directory\n", .uid_after = 0},
    {.name = "first_boot_leaves_non_numeric_id",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_uid_text = "tux\n"; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = {j_registered, j_register, j_rm, j_first_boot, j_cat}, .uid_after = 0},
    {.name = "first_boot_leaves_empty_id_file",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_uid_text = ""; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = {j_registered, j_register, j_rm, j_first_boot, j_cat}, .uid_after = 0},
    {.name = "first_boot_id_with_blanks_and_word",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_uid_text = "  42 users\n"; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = j_installation(42), .uid_after = 42},
    {.name = "first_boot_id_0",
     .set_up = with(unregistered(), [](auto& d) { d.first_boot_uid_text = "0\n"; }),
     .args = {u"install"}, .out = installing + installed, .exit_code = 0,
     .journal = j_installation(0), .uid_after = 0},
    {.name = "cat_not_launched_is_no_failure",
     .set_up = with_command(unregistered(),
                            {.command_line = harness::cat_first_boot_uid, .hresult = 0x80004005u}),
     .args = {u"install"},
     .out = installing + launch_failed("cat /run/wsl_firstboot_uid", 0x80004005u) + installed,
     .exit_code = 0, .journal = {j_registered, j_register, j_rm, j_first_boot, j_cat},
     .uid_after = 0},
}), row_name());

// All these rows end with status 1, and the tail of the output depends on the status, on the phase
// and on whether there were arguments. Take 0x800700B7: from the registration call it gives the
// corrupted text and the error line, but from the launch of run echo x only the error line.
// 0x8007019E gives the wsl_missing text in place of the error line in both phases. A change to one
// tail should be checked against its row in the other phase.
class FailureTails : public testing::TestWithParam<row> {};
TEST_P(FailureTails, Run) { run_row(GetParam()); }

harness::run_options missing(const std::string& what) {
    // The other options keep their defaults, which means no terminal and no typed keys. The row
    // without arguments still expects the key prompt in its output, but the run ends by itself, as
    // NoConsoleInputDoesNotHang in console_test.cpp also requires. Setting terminal input here
    // would make that row wait for a key.
    harness::run_options o;
    o.missing_export = what;
    return o;
}

// A failed call: the binding's message, then 1013 and the error line for an
// existing registration during installation, 1012 for a missing subsystem,
// the error line otherwise; the prompt only when there were no arguments.
INSTANTIATE_TEST_SUITE_P(Rows, FailureTails, testing::ValuesIn(std::vector<row>{
    {.name = "wsl_missing_no_args_prompts", .set_up = registered(), .args = {},
     .out = wsl_missing + press_any_key, .exit_code = 1, .journal = {},
     .options = missing("library")},
    {.name = "wsl_missing_with_args_no_prompt", .set_up = registered(), .args = {u"run", u"echo"},
     .out = wsl_missing, .exit_code = 1, .journal = {}, .options = missing("library")},
    {.name = "wsl_missing_install", .set_up = unregistered(), .args = {u"install"},
     .out = wsl_missing, .exit_code = 1, .journal = {}, .options = missing("library")},
    {.name = "register_already_exists_no_args",
     .set_up = with_result(unregistered(), "WslRegisterDistribution", 0x800700B7u), .args = {},
     .out = installing + register_failed(0x800700B7u) + corrupted + error_line(0x800700B7u) +
            press_any_key,
     .exit_code = 1, .journal = {j_registered, j_register}},
    {.name = "register_already_exists_install",
     .set_up = with_result(unregistered(), "WslRegisterDistribution", 0x800700B7u),
     .args = {u"install"},
     .out = installing + register_failed(0x800700B7u) + corrupted + error_line(0x800700B7u),
     .exit_code = 1, .journal = {j_registered, j_register}},
    {.name = "register_subsystem_missing",
     .set_up = with_result(unregistered(), "WslRegisterDistribution", 0x8007019Eu),
     .args = {u"install"}, .out = installing + register_failed(0x8007019Eu) + wsl_missing,
     .exit_code = 1, .journal = {j_registered, j_register}},
    // No command runs after a failed installation.
    {.name = "archive_missing_then_no_dispatch",
     .set_up = with(unregistered(), [](auto& d) { d.archive_in_cwd = false; }),
     .args = {u"run", u"echo", u"x"},
     .out = installing + register_failed(0x80070002u) + error_line(0x80070002u), .exit_code = 1,
     .journal = {j_registered, j_register}},
    {.name = "rm_not_launched",
     .set_up = with_command(unregistered(),
                            {.command_line = harness::rm_resolv_conf, .hresult = 0x80004005u}),
     .args = {u"install"},
     .out = installing + interactive_failed("/bin/rm /etc/resolv.conf", 0x80004005u) +
            error_line(0x80004005u),
     .exit_code = 1, .journal = {j_registered, j_register, j_rm}},
    {.name = "configure_already_exists_during_installation",
     .set_up = with_result(unregistered(), "WslConfigureDistribution", 0x800700B7u),
     .args = {u"install"},
     .out = installing + configure_failed(0x800700B7u) + corrupted + error_line(0x800700B7u),
     .exit_code = 1, .journal = j_installation()},
    // Outside the installation an existing registration is just an error.
    {.name = "run_launch_already_exists_is_plain_error",
     .set_up = with_result(registered(), "WslLaunchInteractive", 0x800700B7u),
     .args = {u"run", u"echo", u"x"},
     .out = interactive_failed(" echo x", 0x800700B7u) + error_line(0x800700B7u), .exit_code = 1,
     .journal = {j_registered, j_interactive(true, " echo x")}},
    // The failed shell launch shows its empty command line: two blanks.
    {.name = "shell_launch_fails_no_args_prompts",
     .set_up = with_result(registered(), "WslLaunchInteractive", 0x80004005u), .args = {},
     .out = interactive_failed("", 0x80004005u) + error_line(0x80004005u) + press_any_key,
     .exit_code = 1, .journal = {j_registered, j_interactive(false, "")}},
    {.name = "run_launch_subsystem_missing",
     .set_up = with_result(registered(), "WslLaunchInteractive", 0x8007019Eu), .args = {u"run"},
     .out = interactive_failed("", 0x8007019Eu) + wsl_missing, .exit_code = 1,
     .journal = {j_registered, j_interactive(true, "")}},
    {.name = "config_id_not_launched",
     .set_up = with_result(registered(), "WslLaunch", 0x80004005u),
     .args = {u"config", u"--default-user", u"root"},
     .out = launch_failed("/usr/bin/id -u -- 'root'", 0x80004005u) + error_line(0x80070057u),
     .exit_code = 1, .journal = {j_registered, j_id("'root'")}},
    {.name = "config_configure_fails",
     .set_up = with_result(registered(), "WslConfigureDistribution", 0x80004005u),
     .args = {u"config", u"--default-user", u"tux"},
     .out = configure_failed(0x80004005u) + error_line(0x80004005u), .exit_code = 1,
     .journal = {j_registered, j_id("'tux'"), j_configure(1000)}},
}), row_name());

}  // namespace

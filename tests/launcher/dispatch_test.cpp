// SPDX-License-Identifier: MIT
// The command table, the installation sequence and the failure tails of the
// launcher, one scenario per row.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

const std::string rm_complaint = "rm: cannot remove /etc/resolv.conf: No such file or directory\n";

class CommandTable : public testing::TestWithParam<row> {};
TEST_P(CommandTable, Run) { run_row(GetParam()); }

// The first word picks the command, exactly and case-sensitively; an
// unregistered distribution is installed first whatever the word.
INSTANTIATE_TEST_SUITE_P(Rows, CommandTable, testing::ValuesIn(std::vector<row>{
    // No arguments: the default shell in the home directory (flag false).
    {"no_args_starts_shell_at_home", registered(), {}, "", 0,
     {j_registered, j_interactive(false, "")}},
    {"no_args_shell_exit_code_is_the_status",
     with_command(registered(), {u"", std::nullopt, 42, "", ""}), {}, "", 42,
     {j_registered, j_interactive(false, "")}},
    // 0xFFFFFFFF from the shell: the prompt, then the code itself.
    {"no_args_shell_exit_ffffffff_prompts",
     with_command(registered(), {u"", std::nullopt, 0xFFFFFFFFu, "", ""}), {}, press_any_key,
     0xFFFFFFFFu, {j_registered, j_interactive(false, "")}},
    {"no_args_unregistered_installs_then_starts_shell", unregistered(), {}, installing + installed,
     0, concat(j_installation(), {j_interactive(false, "")}), "", 1000},

    {"install_registered_writes_nothing", registered(), {u"install"}, "", 1, {j_registered}},
    {"install_unregistered_installs_no_shell", unregistered(), {u"install"},
     installing + installed, 0, j_installation(), "", 1000},
    {"install_ignores_further_words", unregistered(), {u"install", u"now", u"--force"},
     installing + installed, 0, j_installation(), "", 1000},

    // run: the words joined, each after one blank; the current directory.
    {"run_alone_starts_shell_in_cwd", registered(), {u"run"}, "", 0,
     {j_registered, j_interactive(true, "")}},
    {"run_echo_a_b", registered(), {u"run", u"echo", u"a", u"b"}, "a b\n", 0,
     {j_registered, j_interactive(true, " echo a b")}},
    {"dash_c_is_run", registered(), {u"-c", u"echo", u"a", u"b"}, "a b\n", 0,
     {j_registered, j_interactive(true, " echo a b")}},
    {"run_word_with_blank_becomes_two_words", registered(), {u"run", u"echo", u"a  b"}, "a b\n", 0,
     {j_registered, j_interactive(true, " echo a  b")}},
    {"run_exit_code_is_the_status", registered(), {u"run", u"exit", u"3"}, "", 3,
     {j_registered, j_interactive(true, " exit 3")}},
    {"run_exit_ffffffff_no_prompt",
     with_command(registered(), {u" big", std::nullopt, 0xFFFFFFFFu, "", ""}), {u"run", u"big"}, "",
     0xFFFFFFFFu, {j_registered, j_interactive(true, " big")}},
    {"run_unknown_command_127", registered(), {u"run", u"frobnicate"}, "", 127,
     {j_registered, j_interactive(true, " frobnicate")}, "sh: 1: frobnicate: not found\n"},
    {"run_unregistered_installs_first", unregistered(), {u"run", u"echo", u"hi"},
     installing + installed + "hi\n", 0, concat(j_installation(), {j_interactive(true, " echo hi")}),
     "", 1000},

    // config --default-user NAME: the id from the distribution, flags 7.
    {"config_root_sets_uid_0", with(registered(), [](auto& d) { d.default_uid = 1000; }),
     {u"config", u"--default-user", u"root"}, "", 0,
     {j_registered, j_id("'root'"), j_configure(0)}, "", 0},
    {"config_tux_sets_uid_1000", registered(), {u"config", u"--default-user", u"tux"}, "", 0,
     {j_registered, j_id("'tux'"), j_configure(1000)}, "", 1000},
    {"config_unknown_user", registered(), {u"config", u"--default-user", u"nobody2"},
     error_line(0x80070057u), 1, {j_registered, j_id("'nobody2'")},
     "id: nobody2: no such user\n", 0},
    {"config_alone", registered(), {u"config"}, error_line(0x80070057u), 1, {j_registered}},
    {"config_option_only", registered(), {u"config", u"--default-user"}, error_line(0x80070057u), 1,
     {j_registered}},
    {"config_one_word_too_many", registered(), {u"config", u"--default-user", u"root", u"tux"},
     error_line(0x80070057u), 1, {j_registered}},
    {"config_other_option", registered(), {u"config", u"--user", u"root"}, error_line(0x80070057u),
     1, {j_registered}},
    {"config_option_case_matters", registered(), {u"config", u"--Default-User", u"root"},
     error_line(0x80070057u), 1, {j_registered}},
    {"config_unregistered_installs_first", unregistered(), {u"config", u"--default-user", u"root"},
     installing + installed, 0, concat(j_installation(), {j_id("'root'"), j_configure(0)}), "", 0},

    // Anything else: the usage text, status 1 (0 right after installing).
    {"help_registered", registered(), {u"help"}, usage, 1, {j_registered}},
    {"HELP_registered", registered(), {u"HELP"}, usage, 1, {j_registered}},
    {"Install_registered", registered(), {u"Install"}, usage, 1, {j_registered}},
    {"Run_is_not_run", registered(), {u"Run", u"echo", u"x"}, usage, 1, {j_registered}},
    {"empty_word_registered", registered(), {u""}, usage, 1, {j_registered}},
    {"help_unregistered_installs_then_usage_status_0", unregistered(), {u"help"},
     installing + installed + usage, 0, j_installation(), "", 1000},
    {"HELP_unregistered", unregistered(), {u"HELP"}, installing + installed + usage, 0,
     j_installation()},
    {"Install_unregistered", unregistered(), {u"Install"}, installing + installed + usage, 0,
     j_installation()},
}), row_name());

class Installation : public testing::TestWithParam<row> {};
TEST_P(Installation, Run) { run_row(GetParam()); }

// What an installation does besides registering, and what does not fail it.
INSTANTIATE_TEST_SUITE_P(Rows, Installation, testing::ValuesIn(std::vector<row>{
    {"resolver_file_is_removed",
     unregistered(), {u"install"}, installing + installed, 0, j_installation(), "", 1000, {}, false},
    // rm's exit code is never looked at.
    {"missing_resolver_file_is_no_failure",
     with(unregistered(), [](auto& d) { d.resolv_conf = false; }), {u"install"},
     installing + installed, 0, j_installation(), rm_complaint, 1000},
    {"first_boot_tool_failing_keeps_default_user",
     with(unregistered(), [](auto& d) { d.first_boot_succeeds = false; }),
     {u"install"}, installing + installed, 0, {j_registered, j_register, j_rm, j_first_boot}, "", 0},
    {"first_boot_tool_exit_ffffffff_is_failure",
     with(unregistered(), [](auto& d) { d.first_boot_succeeds = false; d.first_boot_exit_code = 0xFFFFFFFFu; }),
     {u"install"}, installing + installed, 0, {j_registered, j_register, j_rm, j_first_boot}, "", 0},
    // A launch failure of the tool writes 1003 and counts as "tool failed".
    {"first_boot_tool_not_launched",
     with_command(unregistered(), {harness::first_boot_tool, 0x80004005u, 0, "", ""}), {u"install"},
     installing + interactive_failed(harness::to_utf8(harness::first_boot_tool), 0x80004005u) +
         installed,
     0, {j_registered, j_register, j_rm, j_first_boot}, "", 0},
    {"first_boot_leaves_no_id_file",
     with(unregistered(), [](auto& d) { d.first_boot_uid_text = std::nullopt; }), {u"install"},
     installing + installed, 0, {j_registered, j_register, j_rm, j_first_boot, j_cat},
     "cat: /run/wsl_firstboot_uid: No such file or directory\n", 0},
    {"first_boot_leaves_non_numeric_id",
     with(unregistered(), [](auto& d) { d.first_boot_uid_text = "tux\n"; }), {u"install"},
     installing + installed, 0, {j_registered, j_register, j_rm, j_first_boot, j_cat}, "", 0},
    {"first_boot_leaves_empty_id_file",
     with(unregistered(), [](auto& d) { d.first_boot_uid_text = ""; }), {u"install"},
     installing + installed, 0, {j_registered, j_register, j_rm, j_first_boot, j_cat}, "", 0},
    {"first_boot_id_with_blanks_and_word",
     with(unregistered(), [](auto& d) { d.first_boot_uid_text = "  42 users\n"; }), {u"install"},
     installing + installed, 0, j_installation(42), "", 42},
    {"first_boot_id_0",
     with(unregistered(), [](auto& d) { d.first_boot_uid_text = "0\n"; }),
     {u"install"}, installing + installed, 0, j_installation(0), "", 0},
    {"cat_not_launched_is_no_failure",
     with_command(unregistered(), {harness::cat_first_boot_uid, 0x80004005u, 0, "", ""}),
     {u"install"},
     installing + launch_failed("cat /run/wsl_firstboot_uid", 0x80004005u) + installed, 0,
     {j_registered, j_register, j_rm, j_first_boot, j_cat}, "", 0},
}), row_name());

class FailureTails : public testing::TestWithParam<row> {};
TEST_P(FailureTails, Run) { run_row(GetParam()); }

harness::run_options missing(const std::string& what) {
    harness::run_options o;
    o.missing_export = what;
    return o;
}

// A failed call: the binding's message, then 1013 and the error line for an
// existing registration during installation, 1012 for a missing subsystem,
// the error line otherwise; the prompt only when there were no arguments.
INSTANTIATE_TEST_SUITE_P(Rows, FailureTails, testing::ValuesIn(std::vector<row>{
    {"wsl_missing_no_args_prompts", registered(), {}, wsl_missing + press_any_key, 1, {}, "",
     std::nullopt, missing("library")},
    {"wsl_missing_with_args_no_prompt", registered(), {u"run", u"echo"}, wsl_missing, 1, {}, "",
     std::nullopt, missing("library")},
    {"wsl_missing_install", unregistered(), {u"install"}, wsl_missing, 1, {}, "", std::nullopt,
     missing("library")},
    {"register_already_exists_no_args",
     with_result(unregistered(), "WslRegisterDistribution", 0x800700B7u), {},
     installing + register_failed(0x800700B7u) + corrupted + error_line(0x800700B7u) +
         press_any_key,
     1, {j_registered, j_register}},
    {"register_already_exists_install",
     with_result(unregistered(), "WslRegisterDistribution", 0x800700B7u), {u"install"},
     installing + register_failed(0x800700B7u) + corrupted + error_line(0x800700B7u), 1,
     {j_registered, j_register}},
    {"register_subsystem_missing",
     with_result(unregistered(), "WslRegisterDistribution", 0x8007019Eu), {u"install"},
     installing + register_failed(0x8007019Eu) + wsl_missing, 1, {j_registered, j_register}},
    // No command runs after a failed installation.
    {"archive_missing_then_no_dispatch",
     with(unregistered(), [](auto& d) { d.archive_in_cwd = false; }), {u"run", u"echo", u"x"},
     installing + register_failed(0x80070002u) + error_line(0x80070002u), 1,
     {j_registered, j_register}},
    {"rm_not_launched",
     with_command(unregistered(), {harness::rm_resolv_conf, 0x80004005u, 0, "", ""}), {u"install"},
     installing + interactive_failed("/bin/rm /etc/resolv.conf", 0x80004005u) +
         error_line(0x80004005u),
     1, {j_registered, j_register, j_rm}},
    {"configure_already_exists_during_installation",
     with_result(unregistered(), "WslConfigureDistribution", 0x800700B7u), {u"install"},
     installing + configure_failed(0x800700B7u) + corrupted + error_line(0x800700B7u), 1,
     j_installation()},
    // Outside the installation an existing registration is just an error.
    {"run_launch_already_exists_is_plain_error",
     with_result(registered(), "WslLaunchInteractive", 0x800700B7u), {u"run", u"echo", u"x"},
     interactive_failed(" echo x", 0x800700B7u) + error_line(0x800700B7u), 1,
     {j_registered, j_interactive(true, " echo x")}},
    // The failed shell launch shows its empty command line: two blanks.
    {"shell_launch_fails_no_args_prompts",
     with_result(registered(), "WslLaunchInteractive", 0x80004005u), {},
     interactive_failed("", 0x80004005u) + error_line(0x80004005u) + press_any_key, 1,
     {j_registered, j_interactive(false, "")}},
    {"run_launch_subsystem_missing",
     with_result(registered(), "WslLaunchInteractive", 0x8007019Eu), {u"run"},
     interactive_failed("", 0x8007019Eu) + wsl_missing, 1, {j_registered, j_interactive(true, "")}},
    {"config_id_not_launched",
     with_result(registered(), "WslLaunch", 0x80004005u), {u"config", u"--default-user", u"root"},
     launch_failed("/usr/bin/id -u -- 'root'", 0x80004005u) + error_line(0x80070057u), 1,
     {j_registered, j_id("'root'")}},
    {"config_configure_fails",
     with_result(registered(), "WslConfigureDistribution", 0x80004005u),
     {u"config", u"--default-user", u"tux"},
     configure_failed(0x80004005u) + error_line(0x80004005u), 1,
     {j_registered, j_id("'tux'"), j_configure(1000)}},
}), row_name());

}  // namespace

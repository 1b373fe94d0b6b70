// SPDX-License-Identifier: MIT
// Every WSL call that returns an HRESULT failing with each status of a fixed
// set, at each point of the installation and of each command, and every
// export missing: the messages and exit status that follow, and no hang.
#include "tests/launcher/scenario_table.h"

namespace {

using namespace scenario;

// The set covers each kind of tail: 0x800700B7 adds the corrupted text during an installation,
// 0x8007019E replaces the error line by wsl_missing, and the other three give the plain error
// line.
const std::uint32_t statuses[] = {0x80004005u, 0x80070002u, 0x80070057u, 0x800700B7u, 0x8007019Eu};

// Used as a suffix of row names, as in register_0x80004005. It keeps names unique across the loop
// and has only characters GoogleTest allows.
std::string status_name(std::uint32_t hr) { return "0x" + hex(hr); }

// The launcher's messages are compared as UTF-8, while the failing launch is picked by the UTF-16
// line, so both forms come from one constant.
const std::string rm_text = harness::to_utf8(harness::rm_resolv_conf);
const std::string first_boot_text = harness::to_utf8(harness::first_boot_tool);
const std::string cat_text = harness::to_utf8(harness::cat_first_boot_uid);

// Fails only the launch of LINE. The resolver removal and the first-boot tool go through the same
// WSL call, so failing that call as a whole would stop at the removal and never reach the tool.
harness::distribution launch_fails(harness::distribution d, const std::u16string& line, std::uint32_t hr) {
    return with_command(std::move(d), {.command_line = line, .hresult = hr});
}

// Ten rows for each of the five statuses, 50 in all, then two for each export.
std::vector<row> fault_rows() {
    std::vector<row> rows;
    for (std::uint32_t hr : statuses) {
        const std::string s = "_" + status_name(hr);
        // Installation: registration, resolver removal and the default user
        // fail it; the first-boot tool and the id read-back do not.
        rows.push_back({.name = "register" + s,
                        .set_up = with_result(unregistered(), "WslRegisterDistribution", hr),
                        .args = {u"install"},
                        .out = installing + register_failed(hr) + installation_tail(hr),
                        .exit_code = 1, .journal = {j_registered, j_register}});
        // The shell that would follow an installation without arguments must not start, so the
        // journal still ends at j_register.
        rows.push_back({.name = "register_no_args" + s,
                        .set_up = with_result(unregistered(), "WslRegisterDistribution", hr),
                        .args = {},
                        .out = installing + register_failed(hr) + installation_tail(hr) +
                               press_any_key,
                        .exit_code = 1, .journal = {j_registered, j_register}});
        // A launch that fails stops the installation here, unlike an rm that runs and exits with
        // an error.
        rows.push_back({.name = "rm_launch" + s,
                        .set_up = launch_fails(unregistered(), harness::rm_resolv_conf, hr),
                        .args = {u"install"},
                        .out = installing + interactive_failed(rm_text, hr) + installation_tail(hr),
                        .exit_code = 1, .journal = {j_registered, j_register, j_rm}});
        // The id is not read after this failure, hence no j_cat.
        rows.push_back({.name = "first_boot_launch" + s,
                        .set_up = launch_fails(unregistered(), harness::first_boot_tool, hr),
                        .args = {u"install"},
                        .out = installing + interactive_failed(first_boot_text, hr) + installed,
                        .exit_code = 0, .journal = {j_registered, j_register, j_rm, j_first_boot}});
        // Without an id there is nothing to configure, so the journal ends at j_cat and the status
        // stays 0.
        rows.push_back({.name = "first_boot_uid_launch" + s,
                        .set_up = launch_fails(unregistered(), harness::cat_first_boot_uid, hr),
                        .args = {u"install"},
                        .out = installing + launch_failed(cat_text, hr) + installed, .exit_code = 0,
                        .journal = {j_registered, j_register, j_rm, j_first_boot, j_cat}});
        // Configuring is the last step and is recorded even when it fails, so the journal equals
        // that of a successful installation.
        rows.push_back({.name = "install_configure" + s,
                        .set_up = with_result(unregistered(), "WslConfigureDistribution", hr),
                        .args = {u"install"},
                        .out = installing + configure_failed(hr) + installation_tail(hr),
                        .exit_code = 1, .journal = j_installation()});
        // Commands on a registered distribution: the common tail.
        rows.push_back({.name = "shell_launch" + s,
                        .set_up = with_result(registered(), "WslLaunchInteractive", hr), .args = {},
                        .out = interactive_failed("", hr) + common_tail(hr) + press_any_key,
                        .exit_code = 1, .journal = {j_registered, j_interactive(false, "")}});
        // For 0x800700B7 this tail lacks the corrupted text that the installation rows expect.
        rows.push_back({.name = "run_launch" + s,
                        .set_up = with_result(registered(), "WslLaunchInteractive", hr),
                        .args = {u"run", u"echo", u"x"},
                        .out = interactive_failed(" echo x", hr) + common_tail(hr), .exit_code = 1,
                        .journal = {j_registered, j_interactive(true, " echo x")}});
        // The id query failing means "no such user", whatever the status.
        rows.push_back({.name = "config_id_launch" + s,
                        .set_up = with_result(registered(), "WslLaunch", hr),
                        .args = {u"config", u"--default-user", u"root"},
                        .out = launch_failed("/usr/bin/id -u -- 'root'", hr) +
                               error_line(0x80070057u),
                        .exit_code = 1, .journal = {j_registered, j_id("'root'")}});
        // The id query succeeds first and gives 0 for root, so the failure lies in the configure
        // call alone.
        rows.push_back({.name = "config_configure" + s,
                        .set_up = with_result(registered(), "WslConfigureDistribution", hr),
                        .args = {u"config", u"--default-user", u"root"},
                        .out = configure_failed(hr) + common_tail(hr), .exit_code = 1,
                        .journal = {j_registered, j_id("'root'"), j_configure(0)}});
    }
    // Any export missing makes WSL unusable before anything is called.
    for (const char* name : harness::wsl_exports) {
        harness::run_options o;
        o.missing_export = name;
        // Registered or not makes no difference: the journal is empty because the registration
        // query is not reached either.
        rows.push_back({.name = std::string("without_") + name, .set_up = registered(), .args = {},
                        .out = wsl_missing + press_any_key, .exit_code = 1, .journal = {},
                        .options = o});
        // The installing text is absent too, since the launcher gives up before it knows that an
        // installation is needed.
        rows.push_back({.name = std::string("without_") + name + "_install",
                        .set_up = unregistered(), .args = {u"install"}, .out = wsl_missing,
                        .exit_code = 1, .journal = {}, .options = o});
    }
    return rows;
}

class Faults : public testing::TestWithParam<row> {};
TEST_P(Faults, Run) { run_row(GetParam()); }

// The rows are computed, so a new status or export gets its tests without an edit here.
INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(fault_rows()), row_name());

}  // namespace

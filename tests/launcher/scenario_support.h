// SPDX-License-Identifier: MIT
// What the launcher scenario tables share: the bytes that each message
// arrives as, a one-line form of each WSL call for comparing journals, and
// the checks that every run must pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_harness.h"

namespace scenario {

// Every entry of the message table as it is stored: line feeds bare, inserts
// as FormatMessageW sequences.
inline const std::map<std::uint32_t, std::string> stored_messages = {
    {1001, "WslRegisterDistribution failed with error: 0x%1!x!\n"},
    {1002, "WslConfigureDistribution failed with error: 0x%1!x!\n"},
    {1003, "WslLaunchInteractive %1 failed with error: 0x%2!x!\n"},
    {1004, "WslLaunch %1 failed with error: 0x%2!x!\n"},
    {1005,
     "Launches or configures a Linux distribution.\n"
     "\n"
     "Usage: \n"
     "    <no args> \n"
     "        Launches the user's default shell in the user's home directory.\n"
     "\n"
     "    install\n"
     "        Install the distribuiton and do not launch the shell when complete.\n"
     "\n"
     "    run <command line> \n"
     "        Run the provided command line in the current working directory. If no\n"
     "        command line is provided, the default shell is launched.\n"
     "\n"
     "    config [setting [value]] \n"
     "        Configure settings for this distribution.\n"
     "        Settings:\n"
     "          --default-user <username>\n"
     "              Sets the default user to <username>. This must be an existing user.\n"
     "\n"
     "    help \n"
     "        Print usage information.\n"},
    {1006, "Installing, this may take a few minutes...\n"},
    {1007, "Installation successful!\n"},
    {1008, "Error: 0x%1!x! %2\n"},
    {1011, "Press any key to continue...\n"},
    {1012, "The Windows Subsystem for Linux optional component is not enabled. Please enable it "
           "and try again.\nSee https://docs.orvane.dev/wslinstall for details.\n"},
    {1013, "The distribution installation has become corrupted.\nPlease select Reset from App "
           "Settings or uninstall and reinstall the app.\n"},
};

// A message reaches standard output through two conversions that rewrite
// line ends alike: FormatMessageW turns each bare line feed of the stored
// text into CR LF (inserts pass as they are), and the launcher then puts a
// CR before every LF it writes, as a text-mode stream does. So each line end
// of a message arrives as CR CR LF: cr_before_lf applied once for each step,
// to what that step is given.
inline std::string cr_before_lf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}
inline std::string message(const std::string& stored) { return cr_before_lf(cr_before_lf(stored)); }

using harness::hex;

inline const std::string usage = message(stored_messages.at(1005));
inline const std::string installing = message(stored_messages.at(1006));
inline const std::string installed = message(stored_messages.at(1007));
inline const std::string press_any_key = message(stored_messages.at(1011));
inline const std::string wsl_missing = message(stored_messages.at(1012));
inline const std::string corrupted = message(stored_messages.at(1013));

inline std::string register_failed(std::uint32_t hr) {
    return message("WslRegisterDistribution failed with error: 0x" + hex(hr) + "\n");
}
inline std::string configure_failed(std::uint32_t hr) {
    return message("WslConfigureDistribution failed with error: 0x" + hex(hr) + "\n");
}
inline std::string interactive_failed(const std::string& command, std::uint32_t hr) {
    return cr_before_lf(cr_before_lf("WslLaunchInteractive ") + command +
                        cr_before_lf(" failed with error: 0x" + hex(hr) + "\n"));
}
inline std::string launch_failed(const std::string& command, std::uint32_t hr) {
    return cr_before_lf(cr_before_lf("WslLaunch ") + command +
                        cr_before_lf(" failed with error: 0x" + hex(hr) + "\n"));
}

// The system's text for each status the tests use, as the Windows side of
// the test bed (Wine) words it: one line that ends in CR LF.
inline std::string system_text(std::uint32_t hr) {
    switch (hr) {
    case 0x80004005u: return "Call failed.\r\n";
    case 0x80070002u: return "File not found.\r\n";
    case 0x80070057u: return "Invalid parameter.\r\n";
    case 0x800700B7u: return "File already exists.\r\n";
    default: ADD_FAILURE() << "no system text known for 0x" << hex(hr); return "";
    }
}
// Message 1008: the system text is an insert, so only its LF gains a CR.
// TEXT is the system's text in the language of the run, as UTF-8.
inline std::string error_line(std::uint32_t hr, const std::string& text) {
    return cr_before_lf(cr_before_lf("Error: 0x" + hex(hr) + " ") + text + cr_before_lf("\n"));
}
inline std::string error_line(std::uint32_t hr) { return error_line(hr, system_text(hr)); }

// What follows a failed WSL call whose own message is out (no prompt).
inline std::string common_tail(std::uint32_t hr) {
    return hr == 0x8007019Eu ? wsl_missing : error_line(hr);
}
inline std::string installation_tail(std::uint32_t hr) {
    return hr == 0x800700B7u ? corrupted + error_line(hr) : common_tail(hr);
}

// One line for each WSL call, with the arguments that matter for it.
inline std::string describe(const harness::wsl_call& c) {
    auto text = [](const std::u16string& s, bool is_null) {
        return is_null ? std::string("(null)") : "[" + harness::to_utf8(s) + "]";
    };
    if (c.function == "WslIsDistributionRegistered") return "registered?";
    if (c.function == "WslRegisterDistribution") return "register " + text(c.archive, false);
    if (c.function == "WslConfigureDistribution")
        return "configure uid=" + std::to_string(c.uid) + " flags=" + std::to_string(c.flags);
    if (c.function == "WslLaunchInteractive")
        return "interactive cwd=" + std::to_string(c.use_cwd) + " " + text(c.command, c.command_null);
    if (c.function == "WslLaunch")
        return "launch cwd=" + std::to_string(c.use_cwd) + " " + text(c.command, c.command_null) +
               " in=" + c.stdin_handle + " out=" + c.stdout_handle + " err=" + c.stderr_handle;
    return "unknown function " + c.function;
}

inline std::vector<std::string> describe(const std::vector<harness::wsl_call>& journal) {
    std::vector<std::string> lines;
    for (const auto& c : journal) lines.push_back(describe(c));
    return lines;
}

// Journal lines of the calls that recur. The launcher's own standard input
// (/dev/null under the harness) and standard error (a file) go to WslLaunch
// unchanged; its standard output is a pipe of the launcher's.
inline const std::string j_registered = "registered?";
inline const std::string j_register = "register [install.tar.gz]";
inline const std::string j_rm = "interactive cwd=1 [/bin/rm /etc/resolv.conf]";
inline const std::string j_first_boot =
    "interactive cwd=1 [" + harness::to_utf8(harness::first_boot_tool) + "]";
inline std::string j_launch(const std::string& command) {
    return "launch cwd=1 [" + command + "] in=char out=pipe err=disk";
}
inline const std::string j_cat = j_launch("cat /run/wsl_firstboot_uid");
inline std::string j_configure(std::uint32_t uid) {
    return "configure uid=" + std::to_string(uid) + " flags=7";
}
inline std::string j_interactive(bool cwd, const std::string& command) {
    return std::string("interactive cwd=") + (cwd ? "1" : "0") + " [" + command + "]";
}
inline std::string j_id(const std::string& quoted_name) {
    return j_launch("/usr/bin/id -u -- " + quoted_name);
}
// A whole first installation whose first-boot tool leaves user 1000.
inline std::vector<std::string> j_installation(std::uint32_t uid = 1000) {
    return {j_registered, j_register, j_rm, j_first_boot, j_cat, j_configure(uid)};
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Halves of a surrogate pair standing alone, as a Windows command line may hold them.
inline const std::u16string high_surrogate(1, char16_t(0xD800));
inline const std::u16string low_surrogate(1, char16_t(0xDC00));

// What every run must show whatever the scenario: it ended by itself, and
// every WSL call named the distribution and had somewhere to put its result.
inline void check_sound_run(const harness::run_result& r) {
    EXPECT_TRUE(r.harness_error.empty()) << r.harness_error;
    EXPECT_FALSE(r.timed_out) << "Orvane.exe did not end";
    for (const auto& c : r.journal) {
        EXPECT_FALSE(c.distribution_null) << c.function;
        EXPECT_EQ(c.distribution, harness::registration_name) << c.function;
        if (c.function == "WslLaunchInteractive" || c.function == "WslLaunch") {
            EXPECT_TRUE(c.out_pointer) << c.function << " got no place for its result";
        }
    }
}

// Printable form of output bytes for failure messages.
inline std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n\n";
        else if (c < 0x20 || c >= 0x7f) { char b[8]; std::snprintf(b, sizeof b, "\\x%02x", c); out += b; }
        else out += static_cast<char>(c);
    }
    return out;
}

}  // namespace scenario

// SPDX-License-Identifier: MIT
// Runs Orvane.exe under Wine against the project's wslapi.dll double and
// hands back what it did: the exact bytes of its standard output and error,
// its full 32-bit exit code, and the journal of every WSL call it made.
//
// A scenario in a few lines:
//
//     harness::distribution d;                 // unregistered, archive present
//     harness::run_result r = harness::run_orvane(d, {u"run", u"echo", u"hi"});
//     EXPECT_EQ(r.exit_code, 0u);
//     ASSERT_EQ(r.journal.size(), 6u);
//     EXPECT_EQ(r.journal[5].command, u" echo hi");
//
// What the double does, unless a test configures otherwise:
//  - WslIsDistributionRegistered: TRUE exactly when `registered` holds.
//  - WslRegisterDistribution: 0x800700B7 when already registered;
//    0x80070002 when the archive name is not found in the launcher's current
//    directory; otherwise it registers and returns 0.
//  - WslConfigureDistribution: stores the user id and flags, returns 0.
//  - Both launches run the command line in a real child process (a Windows
//    program) that writes the command's output through the handles that it was
//    given and exits with the command's code.  WslLaunchInteractive waits and
//    stores the code; WslLaunch returns the child's process handle at once.
//  - The command line is split into words as a POSIX shell would (blanks,
//    single quotes, double quotes, backslash); unquoted shell operators make
//    the shell complain on standard error and exit with 2.  The words are
//    journalled.  Commands the distribution knows:
//      /bin/rm /etc/resolv.conf   removes that file of the root file system
//                                 (exit 1 and a complaint when it is missing)
//      the first-boot tool        writes `first_boot_uid_text` into
//                                 /run/wsl_firstboot_uid and exits 0, or
//                                 exits `first_boot_exit_code` and writes
//                                 nothing when `first_boot_succeeds` is false
//      cat FILE                   prints the file, or complains and exits 1
//      /usr/bin/id -u [--] NAME   looks NAME up in /etc/passwd and prints the
//                                 id and a line feed, or complains, exits 1
//      echo WORDS                 prints the words, blank-separated, and LF
//      true, false, exit N        exit 0, 1, N
//      "" (the default shell)     exits 0 and prints nothing
//      anything else              "sh: 1: NAME: not found" on standard error,
//                                 exit 127
//  - While the distribution is not registered, WslConfigureDistribution and
//    both launches fail with 0x80070490 (not found).
//  - A `command_outcome` whose command line matches exactly replaces all of
//    that (for either launch function); a `function_result` replaces the
//    HRESULT of one function for every call.  A failing HRESULT (negative)
//    means the call does nothing else; a success value is returned instead
//    of 0 after the call did its work.
//
// Text conventions: Windows-side strings (arguments, names, command lines)
// are std::u16string, UTF-16 code units exactly as they crossed the API, so
// unpaired surrogates survive.  Bytes on the Linux side (output, passwd) are
// std::string.
//
// Failure contract: the run_* functions never throw for what the launcher
// does; problems of the harness itself (Wine missing, runner failure) are
// reported through GoogleTest (ADD_FAILURE) and `run_result::harness_error`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// What the build configured one Orvane.exe with (the ORVANE_* variables).
struct identity {
    std::string exe;                      // that Orvane.exe, a Linux path
    std::u16string registration_name;
    std::u16string console_title;
    std::u16string first_boot_command;
    std::u16string file_description;
    std::u16string version;               // FileVersion and ProductVersion
    std::array<std::uint32_t, 4> version_numbers;  // the fixed version's four parts
    std::u16string company;               // CompanyName
    std::u16string copyright;             // LegalCopyright
    std::string icon;                     // the SVG design of its icon, a Linux path
};

// The identity under test: the second one that the suite builds when
// ORVANE_IDENTITY is "second", otherwise the one that this tree configured.
const identity& built_identity();

// An identity as its ORVANE_* variables were configured, in UTF-8.
struct configured_values {
    std::string exe, registration_name, console_title, first_boot_command, version, company, icon;
};

// The identity that the launcher must carry for VALUES, worked out by the
// harness itself: the texts converted to UTF-16, the file description
// naming the title, the version's four numbers (missing ones 0), and the
// copyright line of LICENSE with the company as holder.
identity identity_from_configuration(const configured_values& values);

// "Copyright (c) YEARS " of the first copyright line of the project's LICENSE.
std::u16string license_copyright_years();

// What Orvane.exe is expected to pass.
inline const std::u16string registration_name = built_identity().registration_name;
inline const std::u16string rm_resolv_conf = u"/bin/rm /etc/resolv.conf";
inline const std::u16string first_boot_tool = built_identity().first_boot_command;
inline const std::u16string cat_first_boot_uid = u"cat /run/wsl_firstboot_uid";

// The five exports of the double, by their exact names.
inline const char* const wsl_exports[] = {
    "WslIsDistributionRegistered", "WslRegisterDistribution", "WslConfigureDistribution",
    "WslLaunchInteractive", "WslLaunch"};

// What one command line does when it is launched (either launch function).
struct command_outcome {
    std::u16string command_line;          // matched exactly against what was passed
    std::optional<std::uint32_t> hresult = std::nullopt;  // what the launch returns;
                                          // negative: it runs nothing
    std::uint32_t exit_code = 0;          // the command's exit code (full 32 bits)
    std::string out = "";                 // bytes it writes on standard output
    std::string err = "";                 // bytes it writes on standard error
};

// The HRESULT that one export returns on every call instead of its own.
struct function_result {
    std::string function;  // one of wsl_exports (not WslIsDistributionRegistered)
    std::uint32_t hresult;
};

// The one distribution that the double models, and how it behaves.
struct distribution {
    bool registered = false;              // registered before the run
    std::uint32_t default_uid = 0;        // before the run
    std::uint32_t flags = 7;              // before the run
    std::vector<std::string> passwd = {   // lines of /etc/passwd, without line feed
        "root:x:0:0:root:/root:/bin/bash",
        "nobody:x:65534:65534:nobody:/var/lib/nobody:/bin/bash",
        "tux:x:1000:100:Tux:/home/tux:/bin/bash"};
    bool resolv_conf = true;              // /etc/resolv.conf exists
    bool archive_in_cwd = true;           // install.tar.gz in the launcher's directory
    bool first_boot_succeeds = true;      // the first-boot tool exits 0
    std::uint32_t first_boot_exit_code = 1;   // its exit code when it fails
    std::optional<std::string> first_boot_uid_text = std::string("1000\n");
                                          // what it leaves in /run/wsl_firstboot_uid;
                                          // nullopt: it leaves no file
    std::vector<command_outcome> commands;    // first match wins
    std::vector<function_result> results;
};

// One call that the double received, with every argument, in call order.
struct wsl_call {
    std::string function;                 // e.g. "WslLaunch"
    std::u16string distribution;          // first argument of every call
    bool distribution_null = false;       // it was a null pointer
    std::u16string archive;               // WslRegisterDistribution
    std::uint32_t uid = 0;                // WslConfigureDistribution
    std::uint32_t flags = 0;              // WslConfigureDistribution
    std::u16string command;               // the two launches
    bool command_null = false;            // it was a null pointer, not a string
    bool use_cwd = false;                 // the launches' current-directory flag
    // Handles given to WslLaunch: "null", "invalid", or the kind of a valid
    // handle ("pipe", "char", "disk", "unknown").
    std::string stdin_handle, stdout_handle, stderr_handle;
    bool out_pointer = false;             // exit-code / process-handle place non-null
    bool shell_ok = false;                // the command line split without error
    std::vector<std::u16string> words;    // the words as the distribution's shell split them
    std::uint32_t result = 0;             // what the double returned (BOOL or HRESULT)
};

// The distribution after the run, as the double left it.
struct distribution_after {
    bool registered = false;
    std::uint32_t default_uid = 0;
    std::uint32_t flags = 0;
    bool resolv_conf = false;             // /etc/resolv.conf still there
    std::optional<std::string> first_boot_uid_file;  // content of /run/wsl_firstboot_uid
};

enum class console_input {
    null_device,     // standard input from /dev/null
    terminal,        // a pseudo-terminal; `keys` are typed after `key_delay_ms`
};

// Where Orvane.exe's standard output goes.
enum class standard_output {
    file,            // a file; `out` holds its bytes
    pipe,            // a pipe that the runner drains; `out` holds its bytes
    terminal,        // the console on the pseudo-terminal (terminal input
                     // only); what it shows arrives in `terminal`, `out` stays empty
};

struct run_options {
    std::string program;                  // Windows program to run, a Linux path;
                                          // empty: Orvane.exe
    // "" for the complete double; a name of wsl_exports for a double that
    // lacks that export; "library" for none in system32 at all, with a
    // complete one in the launcher's current directory instead, where only a
    // search beyond system32 would find it.
    std::string missing_export;
    console_input input = console_input::null_device;
    standard_output output = standard_output::file;
    std::vector<std::string> environment; // NAME=VALUE entries that replace or add
                                          // to the inherited ones (LANG, LOCPATH)
    std::string keys;                     // typed on the terminal (terminal input only);
                                          // empty: nothing is typed
    int key_delay_ms = 1000;              // wait before typing
    int timeout_seconds = 60;             // the run is killed after this long
};

struct run_result {
    std::string out;                      // exact bytes on Orvane.exe's standard output
    std::string err;                      // exact bytes on its standard error
    std::uint32_t exit_code = 0;          // full 32-bit exit code, read on the Windows side
    bool timed_out = false;               // killed after timeout_seconds
    std::vector<wsl_call> journal;        // every WSL call, in order
    distribution_after after;
    std::string terminal;                 // what appeared on the terminal (terminal input)
    std::string harness_error;            // non-empty when the harness itself failed
};

// Runs Orvane.exe with ARGS (after the program name), each quoted for the
// Windows command line so that the launcher's runtime splits them back into
// exactly these words.
run_result run_orvane(const distribution& d, const std::vector<std::u16string>& args,
                      const run_options& options = {});

// Runs Orvane.exe with TAIL appended, unchanged, after the quoted program
// name and one blank: for tests of the runtime's own splitting rules.
run_result run_orvane_raw(const distribution& d, const std::u16string& tail,
                          const run_options& options = {});

// The Windows command-line form of ARGS (the inverse of the runtime's split).
std::u16string quote_windows_args(const std::vector<std::u16string>& args);

// V in lower-case hexadecimal, without "0x" or padding, as the message
// table's "%1!x!" inserts write an HRESULT.
std::string hex(std::uint32_t v);

// Conversions for readable assertions; invalid sequences become U+FFFD.
std::string to_utf8(const std::u16string& s);
std::u16string from_utf8(const std::string& s);

// Parses the double's journal file text; a malformed line is an error.
std::optional<std::vector<wsl_call>> parse_journal(const std::string& text);

}  // namespace harness

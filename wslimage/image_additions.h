// SPDX-License-Identifier: MIT
// The files that the image adds to the distribution's tree, and where.
#pragma once

#include <string>
#include <string_view>

namespace wslimage {

// The identity of one release of the distribution, as the build configured it.
struct Identity {
    std::string name;                 // the registration name
    std::string version;
    std::string title;                // the console title, UTF-8
    std::string first_boot_command;   // a command line that starts with an absolute path
};

inline constexpr const char* conf_path = "/etc/wsl-distribution.conf";
inline constexpr const char* wsl_folder = "/usr/lib/wsl";
inline constexpr const char* first_boot_path = "/usr/lib/wsl/first-boot";
inline constexpr const char* icon_path = "/usr/lib/wsl/shortcut.ico";
inline constexpr const char* profile_path = "/usr/lib/wsl/terminal-profile.json";
// The file that WSL replaces at start, which the image leaves out.
inline constexpr const char* resolver_path = "/etc/resolv.conf";
// The user that WSL makes the default once the first-boot step succeeded;
// the step names any other in /etc/wsl.conf.
inline constexpr int default_uid = 1000;

// /etc/wsl-distribution.conf.
std::string distribution_conf(const Identity& identity);

// The first-boot step: runs the first-boot command and makes the user it
// leaves in /run/wsl_firstboot_uid the default user.
std::string first_boot_script(const Identity& identity);

// The part of the first-boot step that sets uid to the number in the file
// $uid_file as the launcher reads it, or to 0 where it holds none.
std::string first_boot_uid_reading();

// The Terminal's profile fragment, with the title.
std::string terminal_profile(const Identity& identity);

// Whether NAME is one that WSL registers a distribution under: 1 to 256
// letters, digits, ".", "_" and "-", and not "Legacy" in any case.
bool registration_name_ok(std::string_view name);

// The program's path in a command line: its text up to the first blank.
std::string command_program(const std::string& command_line);

}  // namespace wslimage

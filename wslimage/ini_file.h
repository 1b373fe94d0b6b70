// SPDX-License-Identifier: MIT
// The INI files of an image, /etc/wsl-distribution.conf and /etc/wsl.conf,
// as each of their two readers takes them: WSL, which installs the image,
// and the maintainers' check of WSL's distribution list, whose parser has
// the defaults of Python's configparser.  They differ, so both readings are
// given and the linter compares them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wslimage {

struct IniSetting {
    std::string section;   // WSL: lower case; the check: as written
    std::string key;       // lower case
    std::string written;   // "section.key" as the file spells them
    std::string value;     // as the reader takes it
    int line = 0;
};

// WSL's reading.  Lines are "[name]", "key = value", blank or a "#" comment;
// names start with a letter and hold letters and digits only, "#" also ends
// a value outside double quotes, and a backslash takes the next character
// as it is.  Any other line ends the reading silently.
struct WslIni {
    std::vector<IniSetting> settings;   // the first of each key, as WSL keeps it
    std::vector<IniSetting> repeated;   // a later setting of a key, which WSL drops
    std::vector<int> repeated_first;    // for each of those, the line of the first
    int end_line = 0;                   // the line that ended the reading; 0: none did
    std::string end_reason;             // what is wrong with that line
};

WslIni wsl_reading(std::string_view text);

// The check's reading: "#" and ";" start full-line comments only, ":" is a
// delimiter as well as "=", a line indented deeper than its key's line
// continues the value, and a section or key given twice, a key before any
// section or a line that is none of these stops the check.
struct CheckIni {
    std::vector<IniSetting> settings;   // values of several lines joined by "\n"
    std::vector<int> continued;         // lines that continue a value...
    std::vector<int> continued_from;    // ...and the line of the key that each continues
    std::vector<int> comments;          // ";" lines and other lines that only it skips
    int stop_line = 0;                  // the line where the check stops; 0: it reads the whole file
    std::string stop_reason;
};

CheckIni check_reading(std::string_view text);

// VALUE as WSL reads an integer (C's strtol with base 0: "0x3e8" and
// "01750" too), when the whole value is one.
std::optional<int64_t> wsl_integer(const std::string& value);

// VALUE as WSL reads a boolean: true, false, 1 or 0 in any case.
std::optional<bool> wsl_boolean(const std::string& value);

}  // namespace wslimage

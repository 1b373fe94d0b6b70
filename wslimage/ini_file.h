// SPDX-License-Identifier: MIT
// The INI files that WSL reads: /etc/wsl-distribution.conf and /etc/wsl.conf.
#pragma once

#include <string>
#include <vector>

namespace wslimage {

struct IniSetting {
    std::string section;   // lower case
    std::string key;       // lower case
    std::string value;     // without surrounding blanks or double quotes
    int line = 0;
};

// The settings of TEXT: "[section]" lines, "key = value" lines, and blank or
// comment ("#", ";") lines.  False at the first other line, with its number
// in *bad_line.
bool parse_ini(const std::string& text, std::vector<IniSetting>* settings, int* bad_line);

}  // namespace wslimage

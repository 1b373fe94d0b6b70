// SPDX-License-Identifier: MIT
#include "ini_file.h"

#include <cctype>

namespace wslimage {

namespace {

// Turns INI text into a flat list of settings, one line at a time. A section header sets the state
// that later key lines are filed under, so their order matters. Section names and keys are
// lowered, but values keep their case. Settings are appended as they are read, so those before a
// bad line stay in the list after a false return.
std::string trimmed(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) {
        ++first;
    }
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) {
        --last;
    }
    return text.substr(first, last - first);
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool parse_ini(const std::string& text, std::vector<IniSetting>* settings, int* bad_line)
{
    std::string section;
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            // A header needs at least one character between its brackets: "[]" has size 2 and
            // fails.
            if (line.back() != ']' || line.size() < 3) {
                *bad_line = number;
                return false;
            }
            section = lower(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t equals = line.find('=');
        // The line is already trimmed, so an equals sign at 0 means an empty key.
        if (equals == std::string::npos || equals == 0 || section.empty()) {
            *bad_line = number;
            return false;
        }
        std::string value = trimmed(line.substr(equals + 1));
        // Trimming came first, so blanks inside the quotes survive. The size test keeps a lone
        // quote, which is both front and back, from counting as a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        settings->push_back({section, lower(trimmed(line.substr(0, equals))), value, number});
    }
    return true;
}

}  // namespace wslimage

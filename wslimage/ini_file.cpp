// SPDX-License-Identifier: MIT
#include "ini_file.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace wslimage {

namespace {

// Reads one INI text in two ways, as two parsers with different rules would take it. wsl_reading
// splits lines at "\n" alone and gives up at the first line outside its grammar, keeping the
// settings before it. check_reading splits at universal newlines, tracks indentation to join
// continued values, and hands back no settings once it has a reason to stop. Both count lines from
// 1, so 0 in a line field of their results means that nothing of the kind happened. wsl_integer
// and wsl_boolean then turn single values into typed ones and keep no state.
bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool letter_or_digit(char c)
{
    return letter(c) || (c >= '0' && c <= '9');
}

bool blank(char c)
{
    // "\r" counts as a blank because wsl_reading splits at "\n" only, so a file with "\r\n" ends
    // leaves a "\r" at the end of each line.
    return c == ' ' || c == '\t' || c == '\r';
}

// Python's str.isspace() for the ASCII range.
bool python_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // std::tolower is undefined for a negative char, so bytes from 0x80 up must pass through
        // unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view python_stripped(std::string_view text)
{
    while (!text.empty() && python_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && python_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The lines of TEXT split at "\n" (WSL) or also at "\r\n" and "\r"
// (Python's universal newlines), without their ends.
std::vector<std::string_view> split_lines(std::string_view text, bool universal)
{
    std::vector<std::string_view> lines;
    size_t at = 0;
    // A newline at the very end of the text starts no further line, so "a\n" is one line and an
    // empty text has none.
    while (at < text.size()) {
        size_t end = text.find_first_of(universal ? "\r\n" : "\n", at);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        // "\r\n" is one line end, not two: in "a\r\nb" the end is found at 1 and the next line
        // starts at 3. Stepping by 1 here would add an empty line and shift all later line
        // numbers.
        at = end + (universal && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// A name: a letter, then letters and digits; its length, or 0.
size_t name_length(std::string_view text)
{
    if (text.empty() || !letter(text[0])) {
        return 0;
    }
    size_t n = 1;
    while (n < text.size() && letter_or_digit(text[n])) {
        ++n;
    }
    return n;
}

size_t skip_blanks(std::string_view text, size_t at)
{
    while (at < text.size() && blank(text[at])) {
        ++at;
    }
    return at;
}

// WSL's value from AT: up to "#" outside double quotes or the end, blanks
// around it dropped; false for an unclosed quote.
bool wsl_value(std::string_view line, size_t at, std::string* value)
{
    bool quoted = false;
    size_t kept = 0;   // the length of *value that trailing blanks may not cut
    for (; at < line.size(); ++at) {
        const char c = line[at];
        // An escaped character skips the tests below, so \# and \" go into the value as plain
        // characters. A backslash that ends the line has nothing to escape and is kept itself.
        if (c == '\\' && at + 1 < line.size()) {
            *value += line[++at];
            kept = value->size();
        } else if (c == '"') {
            // The quote is dropped, but everything before it is now fixed, blanks included. For a
            // "b " # c the value grows to "a b " with kept at 4, the blank before "#" makes it 5
            // long, and the resize cuts it back to 4.
            quoted = !quoted;
            kept = value->size();
        } else if (c == '#' && !quoted) {
            break;
        } else {
            *value += c;
            if (quoted || !blank(c)) {
                kept = value->size();
            }
        }
    }
    value->resize(kept);
    return !quoted;
}

}  // namespace

WslIni wsl_reading(std::string_view text)
{
    WslIni ini;
    std::string section;
    std::string section_written;
    // The line where each pair of lower-case section and key was first set.
    std::map<std::pair<std::string, std::string>, int> first_lines;
    int number = 0;
    for (std::string_view line : split_lines(text, false)) {
        ++number;
        size_t at = skip_blanks(line, 0);
        if (at == line.size() || line[at] == '#') {
            continue;
        }
        // Marks the current line as the one that ended the reading. Each caller returns right
        // after it, so the settings gathered so far stay in the result.
        auto end = [&](const char* reason) {
            ini.end_line = number;
            ini.end_reason = reason;
        };
        if (line[at] == '[') {
            const size_t n = name_length(line.substr(at + 1));
            // The index where "]" must stand: for "[wsl]" at 0, n is 3 and close is 4. A blank
            // inside the brackets puts another character there and ends the reading.
            const size_t close = at + 1 + n;
            if (n == 0 || close >= line.size() || line[close] != ']') {
                end("a section name is a letter, then letters and digits, in brackets with no blank");
                return ini;
            }
            const size_t rest = skip_blanks(line, close + 1);
            if (rest < line.size() && line[rest] != '#') {
                end("text follows the section's name");
                return ini;
            }
            section_written = std::string(line.substr(at + 1, n));
            // A section may be opened again. Its lower-case name is what keys are filed under, so
            // a key in [Boot] and the same key in a later [boot] count as repeated.
            section = lower(section_written);
            continue;
        }
        if (line[at] == ';') {
            end("a \";\" starts no comment");
            return ini;
        }
        const size_t n = name_length(line.substr(at));
        const size_t equals = skip_blanks(line, at + n);
        if (n == 0 || equals >= line.size() || line[equals] != '=') {
            // The colon is named as the cause only when it touches the key; "key : x" gets the
            // general reason.
            end(n == 0 ? "a key starts with a letter" : n + at < line.size() && line[at + n] == ':'
                ? "\":\" is no delimiter" : "a key is a letter, then letters and digits, then \"=\"");
            return ini;
        }
        IniSetting setting;
        setting.section = section;
        setting.key = lower(line.substr(at, n));
        // A key before any section is accepted here, with an empty section and no "section."
        // prefix.
        setting.written = (section_written.empty() ? "" : section_written + ".") + std::string(line.substr(at, n));
        setting.line = number;
        if (!wsl_value(line, skip_blanks(line, equals + 1), &setting.value)) {
            end("a double quote is not closed");
            return ini;
        }
        // emplace leaves an existing entry alone, so for a repeated key first->second is still the
        // line of its first setting. The pair copies section and key, which lets the setting be
        // moved afterwards.
        const auto [first, fresh] = first_lines.emplace(std::make_pair(setting.section, setting.key), number);
        if (fresh) {
            ini.settings.push_back(std::move(setting));
        } else {
            // repeated and repeated_first grow together, so one index fits both.
            ini.repeated.push_back(std::move(setting));
            ini.repeated_first.push_back(first->second);
        }
    }
    return ini;
}

CheckIni check_reading(std::string_view text)
{
    CheckIni ini;
    std::set<std::string> sections;
    std::set<std::pair<std::string, std::string>> keys;
    bool in_section = false;
    std::string section;
    // An index rather than a pointer, since ini.settings may move its elements as it grows.
    size_t open = 0;                 // 1 + the index of the setting that an indented line continues
    size_t trailing_blank_lines = 0; // blank lines within a value, kept if more of it follows
    size_t indent = 0;
    int number = 0;
    // A line that is no setting is only remembered here and the reading goes on, because a
    // repeated section or key, or a key before any section, found later takes precedence as the
    // stop.
    int parse_error = 0;
    std::string parse_reason;
    for (std::string_view line : split_lines(text, true)) {
        ++number;
        const std::string_view stripped = python_stripped(line);
        if (!stripped.empty() && (stripped[0] == '#' || stripped[0] == ';')) {
            if (stripped[0] == ';') {
                ini.comments.push_back(number);
            }
            // A comment between the lines of a value neither ends it nor counts as a blank line in
            // it.
            continue;
        }
        if (stripped.empty()) {
            trailing_blank_lines += open != 0 ? 1 : 0;
            continue;
        }
        size_t line_indent = 0;
        while (line_indent < line.size() && python_space(line[line_indent])) {
            ++line_indent;
        }
        // Indentation is tested before anything else, so a deeper line that looks like "[name]" or
        // "key = value" still belongs to the open value.
        if (open != 0 && line_indent > indent) {
            IniSetting& continued = ini.settings[open - 1];
            // With "a = 1", an empty line and an indented "2", one blank line is pending, so two
            // newlines are added and the value is "1\n\n2".
            continued.value += std::string(trailing_blank_lines + 1, '\n') + std::string(stripped);
            trailing_blank_lines = 0;
            ini.continued.push_back(number);
            ini.continued_from.push_back(continued.line);
            continue;
        }
        // From here the line stands by itself: it closes the open value and its indentation is
        // what later lines are measured against.
        indent = line_indent;
        open = 0;
        trailing_blank_lines = 0;
        auto stop = [&](std::string reason) {
            ini.stop_line = number;
            ini.stop_reason = std::move(reason);
        };
        const size_t close = stripped.rfind(']');
        // The last "]" closes the name, so "[a]b]" is the section "a]b" and text after that
        // bracket is ignored. close >= 2 demands at least one character, so "[]" falls through to
        // the key rules.
        if (stripped[0] == '[' && close != std::string_view::npos && close >= 2) {
            section = std::string(stripped.substr(1, close - 1));
            // Names are compared as written, so [Boot] and [boot] are two sections here but one to
            // wsl_reading.
            if (!sections.insert(section).second) {
                stop("the section [" + section + "] is given twice");
                break;
            }
            in_section = true;
            continue;
        }
        if (!in_section) {
            stop("a key stands before any section");
            break;
        }
        // Whichever of "=" and ":" comes first ends the key, and the other may stand in the value:
        // "a:b=c" sets "a" to "b=c".
        const size_t delimiter = stripped.find_first_of("=:");
        std::string_view name = delimiter == std::string_view::npos ? "" : python_stripped(stripped.substr(0, delimiter));
        if (name.empty()) {
            if (parse_error == 0) {
                parse_error = number;
                parse_reason = delimiter == std::string_view::npos ? "the line has no \"=\" or \":\"" : "the key is empty";
            }
            continue;
        }
        IniSetting setting;
        setting.section = section;
        setting.key = lower(name);
        setting.written = section + "." + std::string(name);
        setting.value = std::string(python_stripped(stripped.substr(delimiter + 1)));
        setting.line = number;
        if (!keys.emplace(section, setting.key).second) {
            stop("the key " + setting.written + " is given twice");
            break;
        }
        ini.settings.push_back(std::move(setting));
        open = ini.settings.size();
    }
    if (ini.stop_line == 0 && parse_error != 0) {
        ini.stop_line = parse_error;
        ini.stop_reason = parse_reason;
    }
    if (ini.stop_line != 0) {
        // Only the settings are dropped. The lists of comments and continued lines still hold what
        // was seen before the stop.
        ini.settings.clear();
    }
    return ini;
}

std::optional<int64_t> wsl_integer(const std::string& value)
{
    // strtoll would skip leading white space, which a quoted value can hold, so it is refused
    // first.
    if (value.empty() || std::isspace(static_cast<unsigned char>(value[0]))) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value.c_str(), &end, 0);
    // errno is cleared above because strtoll sets it only on failure. "08" is refused: the leading
    // 0 means octal, so parsing stops at the 8 and *end is not the terminator.
    if (errno == ERANGE || end == value.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> wsl_boolean(const std::string& value)
{
    const std::string v = lower(value);
    if (v == "true" || v == "1") {
        return true;
    }
    if (v == "false" || v == "0") {
        return false;
    }
    // Other spellings, such as "yes" or "on", are no boolean.
    return std::nullopt;
}

}  // namespace wslimage

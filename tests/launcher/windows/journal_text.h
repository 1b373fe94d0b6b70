// SPDX-License-Identifier: MIT
// The text form in which the wslapi.dll double writes strings into its state
// files and journal, so that any UTF-16 string (unpaired surrogates, tabs and
// line feeds included) survives as one printable ASCII field.  Shared by the
// double, the native harness and the harness's own tests.
#pragma once

#include <optional>
#include <string>

namespace journal_text {

// Printable ASCII other than backslash stands for itself, backslash is
// written "\\", every other code unit "\uXXXX" (lower-case hex).
inline std::string escape(const std::u16string& s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c == u'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xf];
        }
    }
    return out;
}

// The inverse of escape; nullopt for text that escape cannot have written.
inline std::optional<std::u16string> unescape(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x7f) return std::nullopt;
        if (c != '\\') { out += static_cast<char16_t>(c); continue; }
        if (i + 1 < s.size() && s[i + 1] == '\\') { out += u'\\'; ++i; continue; }
        if (s.size() - i < 6 || s[i + 1] != 'u') return std::nullopt;
        unsigned value = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
            char h = s[k];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') value |= static_cast<unsigned>(h - 'a' + 10);
            else return std::nullopt;
        }
        out += static_cast<char16_t>(value);
        i += 5;
    }
    return out;
}

}  // namespace journal_text

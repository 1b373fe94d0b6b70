// SPDX-License-Identifier: MIT
#include "printable.h"

#include <cstdio>
#include <utility>

namespace wslimage {

namespace {

// The length of the valid UTF-8 sequence that starts TEXT, or 0.
size_t utf8_length(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    // The smallest code point that needs this length; a smaller result is an overlong form.
    unsigned min = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes.
    // For c3 a9 this gives 3, and the loop makes it 3 << 6 | 0x29, which is 0xe9.
    unsigned code = lead & (0x3f >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // Refuses overlong forms such as e0 80 80, codes past the end of Unicode, and surrogates.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return 0;
    }
    return length;
}

// The length of the character that starts TEXT, and whether it is a
// control character or a byte of no valid UTF-8 sequence.
std::pair<size_t, bool> next_character(std::string_view text)
{
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) {
        return {1, c < 0x20 || c == 0x7f};
    }
    const size_t n = utf8_length(text);
    if (n == 0) {
        // Only one byte is consumed, so a valid character right after a bad byte is still
        // recognised.
        return {1, true};
    }
    // U+0080 to U+009f are encoded as c2 80 to c2 9f.
    return {n, c == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0};
}

}  // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size();) {
        const auto [n, control] = next_character(text.substr(i));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!control) {
            out.append(text.substr(i, n));
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else if (n == 2) {
            // A two-byte control is always c2 followed by a byte equal to its code point, so that
            // byte is printed as the number.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += escape;
        } else {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
        i += n;
    }
    return out;
}

bool plain_text(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto [n, control] = next_character(text.substr(i));
        // Uses the same test as printable, so the two cannot disagree on what needs an escape.
        if (control) {
            return false;
        }
        i += n;
    }
    return true;
}

}  // namespace wslimage

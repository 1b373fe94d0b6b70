// SPDX-License-Identifier: MIT
// Identity rules of the manifest schema: the package name, the four-part
// version and the Publisher, a distinguished name in the form that the
// platform writes a certificate's subject.
#include "package_identity.h"

#include <array>
#include <cstddef>

namespace apppackage {
namespace {

// Checks a PackageIdentity field by field and returns the first broken rule as a message, so that
// later code can write the values into the manifest without judging them again. identity_refusal
// runs the name, the version, the Publisher and the two titles in that order, with small scanners
// that walk each text once by index and keep no state between calls. padded_version relies on that
// check: it counts dots and does not look at the digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_character(char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
}

// The characters of a UTF-8 text, counting the bytes that start one.
size_t character_count(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é", the bytes C3 A9,
        // counts as one character.
        count += (c & 0xC0) != 0x80;
    }
    return count;
}

bool has_control_character(const std::string& text)
{
    for (unsigned char c : text) {
        // The test is on bytes, which works for UTF-8 because the bytes of a multibyte character
        // are all 0x80 or above.
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// An OID.N.N... key: "OID." then at least two numbers without leading zeros.
bool is_oid_key(const std::string& key)
{
    if (key.compare(0, 4, "OID.") != 0) {
        return false;
    }
    size_t numbers = 0;
    size_t i = 4;
    // The bound includes key.size() so that a trailing dot fails: in "OID.1." the last round
    // starts at the end, finds no digit and returns false. "OID.2.5" passes with two numbers.
    while (i <= key.size()) {
        const size_t start = i;
        while (i < key.size() && is_digit(key[i])) {
            ++i;
        }
        // A lone "0" is a number; "05" is not.
        if (i == start || (key[start] == '0' && i - start > 1)) {
            return false;
        }
        ++numbers;
        if (i == key.size()) {
            break;
        }
        if (key[i] != '.') {
            return false;
        }
        ++i;
    }
    return numbers >= 2;
}

// Keys match exactly, case included: "CN" is known, "cn" is not. The key is cut right up to the
// "=", so a space before that sign is refused too.
bool is_publisher_key(const std::string& key)
{
    static const std::array<const char*, 20> keys = {"CN", "L", "O", "OU", "E", "C", "S", "STREET", "T", "G",
        "I", "SN", "DC", "SERIALNUMBER", "Description", "PostalCode", "POBox", "Phone", "X21Address",
        "dnQualifier"};
    for (const char* known : keys) {
        if (key == known) {
            return true;
        }
    }
    return is_oid_key(key);
}

// KEY=VALUE parts joined by ", ", each value either a run of characters
// other than , + = " < > # ; or a quoted text in which "" stands for ".
bool is_distinguished_name(const std::string& text)
{
    const std::string special = ",+=\"<>#;";
    size_t i = 0;
    while (true) {
        // Also turns away a trailing separator: after "CN=A, " no "=" is left to find.
        const size_t equals = text.find('=', i);
        if (equals == std::string::npos || !is_publisher_key(text.substr(i, equals - i))) {
            return false;
        }
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (true) {
                if (i >= text.size()) {
                    return false;
                }
                // A quote ends the value unless another follows it. In "a""b" the inner pair is
                // stepped over as two characters and the scan goes on to the last quote. A text
                // that ends first is refused, while a quoted value may be empty.
                if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"')) {
                    ++i;
                    break;
                }
                i += text[i] == '"' ? 2 : 1;
            }
        } else {
            const size_t start = i;
            while (i < text.size() && special.find(text[i]) == std::string::npos) {
                ++i;
            }
            // An unquoted value needs at least one character, so "CN=" is refused.
            if (i == start) {
                return false;
            }
        }
        if (i == text.size()) {
            return true;
        }
        // A value that stopped at a special character other than a comma fails here: "CN=A+B"
        // stops at the plus sign. The comma needs its space.
        if (text.compare(i, 2, ", ") != 0) {
            return false;
        }
        i += 2;
    }
}

}  // namespace

std::string identity_refusal(const PackageIdentity& identity)
{
    const std::string& name = identity.name;
    bool name_characters = true;
    for (char c : name) {
        name_characters = name_characters && is_name_character(c);
    }
    // size() counts bytes, which here equals characters, because the allowed ones are all ASCII.
    if (name.size() < 3 || name.size() > 50 || !name_characters) {
        return "the package name (the registration name) must be 3 to 50 letters, digits, \".\" and \"-\": " +
               name;
    }

    const std::string& version = identity.version;
    size_t parts = 0;
    size_t i = 0;
    bool version_ok = !version.empty();
    // As in is_oid_key, the bound includes the end, so "1." fails on its empty last part.
    while (version_ok && i <= version.size()) {
        const size_t start = i;
        unsigned long value = 0;
        // Stopping once value passes 65535 keeps it from overflowing on a long run of digits: it
        // gets no higher than 655359.
        while (i < version.size() && is_digit(version[i]) && value <= 65535) {
            value = value * 10 + static_cast<unsigned long>(version[i] - '0');
            ++i;
        }
        // The part count rises only for a good part, and the fifth one fails: "1.2.3.4.5" is
        // refused.
        version_ok = i > start && value <= 65535 && ++parts <= 4;
        if (i == version.size()) {
            break;
        }
        version_ok = version_ok && version[i] == '.';
        ++i;
    }
    if (!version_ok) {
        return "the version must be one to four dot-separated numbers, each up to 65535: " + version;
    }

    if (identity.publisher.size() > 8192 || has_control_character(identity.publisher) ||
        !is_distinguished_name(identity.publisher)) {
        return "the Publisher must be a distinguished name such as \"CN=Example Publisher, O=Example Org, "
               "C=US\": " +
               identity.publisher;
    }
    const std::array<std::pair<const char*, const std::string*>, 2> texts = {
        {{"the display name (the title)", &identity.display_name},
         {"the publisher display name (the company)", &identity.publisher_display_name}}};
    for (const auto& [what, text] : texts) {
        const size_t count = character_count(*text);
        if (count < 1 || count > 256 || has_control_character(*text)) {
            return std::string(what) + " must be 1 to 256 characters without control characters: " + *text;
        }
    }
    return "";
}

std::string padded_version(const std::string& version)
{
    std::string padded = version;
    size_t dots = 0;
    for (char c : version) {
        dots += c == '.';
    }
    for (; dots < 3; ++dots) {
        padded += ".0";
    }
    return padded;
}

}  // namespace apppackage

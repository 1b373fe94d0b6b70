// SPDX-License-Identifier: MIT
#include "image_additions.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace wslimage {

namespace {

// TEXT as one word of the shell: in single quotes, each inner one as '\''.
std::string shell_quoted(const std::string& text)
{
    // The text it's comes out as 'it'\''s', and an empty text as '', which the shell still takes
    // as one word.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quoted run, adds an escaped quote outside it and opens the next run,
            // since sh knows no escape inside single quotes.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// TEXT as a JSON string, UTF-8 kept as it is.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // The bytes are taken as unsigned because those of UTF-8 from 0x80 up would be negative where
    // char is signed, pass the test for control characters below and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string distribution_conf(const Identity& identity)
{
    // The values go in without quotes or escapes, so a newline in the title, version or name would
    // begin a new line of the file.
    return "# " + identity.title + " " + identity.version + ", as WSL installs it from this image.\n"
        "[oobe]\n"
        "command = " + std::string(first_boot_path) + "\n"
        "defaultUid = " + std::to_string(default_uid) + "\n"
        "defaultName = " + identity.name + "\n"
        "\n"
        "[shortcut]\n"
        "enabled = true\n"
        "icon = " + icon_path + "\n"
        "\n"
        "[windowsterminal]\n"
        "enabled = true\n"
        "profileTemplate = " + profile_path + "\n";
}

std::string first_boot_uid_reading()
{
    // Traced: " -1" loses its blank and sign, becomes 4294967296 - 1 = 4294967295 and so ends as
    // 0, while "+01000" ends as 1000. Leading zeros go before the length is tested, so at most ten
    // digits reach the arithmetic. An absent file leaves uid empty, which also ends as 0.
    return R"(# The id as the launcher reads it, by strtoul's rules for a 32-bit unsigned
# long, from the first 63 bytes up to a NUL: blanks, one sign (a minus
# negates modulo 2^32), decimal digits.  None, 4294967295 or more than 32
# bits is no number, which leaves root the default, as the launcher does.
uid=$(dd if="$uid_file" bs=63 count=1 2>/dev/null | tr '\000' '\n')
uid=${uid#"${uid%%[![:space:]]*}"}
negative=
case $uid in
    -*) negative=yes uid=${uid#-} ;;
    +*) uid=${uid#+} ;;
esac
uid=${uid%%[!0-9]*}
while case $uid in 0?*) : ;; *) false ;; esac; do uid=${uid#0}; done
case ${#uid} in
    0) uid=none ;;
    1|2|3|4|5|6|7|8|9|10) case $((uid > 4294967295)) in 1) uid=none ;; esac ;;
    *) uid=none ;;
esac
case $negative:$uid in *:none) ;; yes:*) uid=$(((4294967296 - uid) % 4294967296)) ;; esac
case $uid in none|4294967295) uid=0 ;; esac
)";
}

std::string first_boot_script(const Identity& identity)
{
    // The id file is removed before the command runs, so that an id left from an earlier try is
    // not read as this one's. A failing command ends the script with its own status, before
    // /etc/wsl.conf is touched. The new text is built in a work file in /etc and then moved over
    // the old one, so a half-written file never stands under the real name.
    return R"(#!/bin/sh
# First-boot step of )" + identity.title + R"(, run once by WSL as root.  It runs
# the distribution's first-boot command; a failure is WSL's to report, and
# WSL runs the step again at the next start.  The user whose id the command
# leaves in /run/wsl_firstboot_uid becomes the default user: WSL makes uid
# )" + std::to_string(default_uid) + R"( the default when this step succeeds, so any other user (root
# when the command leaves no id) is named in /etc/wsl.conf instead, and a
# default user of the distribution's own there is dropped.
set -u
uid_file=/run/wsl_firstboot_uid
rm -f "$uid_file"
/bin/sh -c )" + shell_quoted(identity.first_boot_command) + R"( || exit

)" + first_boot_uid_reading() + R"(
user=
case $uid in
    )" + std::to_string(default_uid) + R"() ;;
    *)
        while IFS=: read -r login _ id _; do
            case $id in "$uid") user=$login; break ;; esac
        done </etc/passwd
        case $user in
            '')
                echo "first boot: no user has the id $uid in /etc/passwd; the default user stays uid )" + std::to_string(default_uid) + R"(" >&2
                exit 0
                ;;
        esac
        ;;
esac

# /etc/wsl.conf without a default user of its own, then this one's, if
# not WSL's.
conf=/etc/wsl.conf
case $user in '') cat "$conf" >/dev/null 2>&1 || exit 0 ;; esac
work=/etc/.wsl.conf.first-boot
section=
{ cat "$conf" 2>/dev/null || :; } | while IFS= read -r line || case $line in '') false ;; esac; do
    stripped=${line#"${line%%[![:space:]]*}"}
    case $stripped in \[*) section=$stripped ;; esac
    case $section:$stripped in
        \[[uU][sS][eE][rR]\]*:[dD][eE][fF][aA][uU][lL][tT]=*|\[[uU][sS][eE][rR]\]*:[dD][eE][fF][aA][uU][lL][tT][[:space:]]*) continue ;;
    esac
    printf '%s\n' "$line"
done >"$work"
case $user in ?*) printf '[user]\ndefault = %s\n' "$user" >>"$work" ;; esac
chmod 0644 "$work"
mv "$work" "$conf"
)";
}

std::string terminal_profile(const Identity& identity)
{
    // The result brings its own double quotes, so the template below must not add any.
    const std::string title = json_string(identity.title);
    return "{\n"
        "    \"profiles\": [\n"
        "        {\n"
        "            \"name\": " + title + ",\n"
        "            \"tabTitle\": " + title + "\n"
        "        }\n"
        "    ]\n"
        "}\n";
}

bool registration_name_ok(std::string_view name)
{
    // The view is copied into a string because strcasecmp needs a closing NUL, which a string_view
    // does not promise.
    if (name.empty() || name.size() > 256 || strcasecmp(std::string(name).c_str(), "Legacy") == 0) {
        return false;
    }
    for (char c : name) {
        // The cast is needed because isalnum is undefined for negative values, which bytes above
        // 0x7f can be.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

std::string command_program(const std::string& command_line)
{
    // Without a blank the search gives npos and the whole text is kept. A leading blank gives an
    // empty path, and quotes have no special meaning here.
    return command_line.substr(0, command_line.find_first_of(" \t"));
}

}  // namespace wslimage

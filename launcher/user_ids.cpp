// SPDX-License-Identifier: MIT
// The user ids that the launcher reads from inside the distribution.
#include "user_ids.h"

#include <string>

DWORD ReadFirstBootUserId()
{
    return CaptureCommandNumber(L"cat /run/wsl_firstboot_uid");
}

DWORD LookUpUserId(std::wstring_view userName)
{
    // The distribution's shell splits the command line, so the name goes in
    // single quotes, each inner quote as '\'': one literal word, whatever it holds.
    // "--" keeps a name that starts with "-" from being read as an option.
    std::wstring commandLine = L"/usr/bin/id -u -- '";
    for (const wchar_t c : userName) {
        if (c == L'\'') {
            commandLine += L"'\\''";
        } else {
            commandLine += c;
        }
    }
    commandLine += L'\'';
    return CaptureCommandNumber(commandLine.c_str());
}

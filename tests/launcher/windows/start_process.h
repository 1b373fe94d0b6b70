// SPDX-License-Identifier: MIT
// CreateProcessW for the test programs, which start Orvane.exe and the
// distribution's commands.  Under a heavily loaded machine Wine now and then
// fails to bring a new process up and reports ERROR_INTERNAL_ERROR; the
// process never ran, so trying again a few times changes nothing else.
#pragma once
#include <windows.h>

inline BOOL StartTestProcess(const wchar_t* exe, wchar_t* cmdline, STARTUPINFOW* si,
                             PROCESS_INFORMATION* pi) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(exe, cmdline, nullptr, nullptr, TRUE, 0, nullptr, nullptr, si, pi))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
        Sleep(200 * attempt);
    }
}

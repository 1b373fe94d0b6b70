// SPDX-License-Identifier: MIT
// Message-table output: formatting by number, the error line, the key prompt.
#include "console_messages.h"

#include <conio.h>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

HRESULT LastErrorStatus()
{
    const DWORD error = GetLastError();
    // Zero and values that already are failure HRESULTs pass unchanged.
    if (static_cast<LONG>(error) <= 0) {
        return static_cast<HRESULT>(error);
    }
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

}  // namespace

HRESULT WriteMessage(DWORD messageId, ...)
{
    va_list args;
    va_start(args, messageId);
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, messageId, 0, reinterpret_cast<LPWSTR>(&buffer), 10,
                                        &args);
    const HRESULT status = length != 0 ? S_OK : LastErrorStatus();
    va_end(args);

    std::wstring text;
    if (buffer != nullptr) {
        text.assign(buffer, length);
        HeapFree(GetProcessHeap(), 0, buffer);
    }
    if (SUCCEEDED(status)) {
        wprintf(L"%ls", text.c_str());
        // Children of the launcher share this console; our text must be out
        // before one of them starts writing.
        fflush(stdout);
    }
    return status;
}

void WriteErrorCode(HRESULT status)
{
    wchar_t* systemText = nullptr;
    // Inserts are ignored: the lookup has no arguments to give a system text
    // that expects some, so such a text is shown as it stands.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<LPWSTR>(&systemText), 0,
                   nullptr);
    WriteMessage(MsgErrorCode, static_cast<DWORD>(status),
                 systemText != nullptr ? systemText : L"");
    if (systemText != nullptr) {
        HeapFree(GetProcessHeap(), 0, systemText);
    }
}

void WaitForAnyKey()
{
    WriteMessage(MsgPressAnyKey);
    _getwch();
}

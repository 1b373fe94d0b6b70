// SPDX-License-Identifier: MIT
// Message-table output: formatting by number, the error line, the key prompt.
#include "console_messages.h"

#include <conio.h>
#include <cstdarg>
#include <string>
#include <string_view>

#include "handles.h"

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

// The text as it goes out: a CR before every LF, as a text-mode stream
// writes it, so that FormatMessageW's CR LF arrives as the CR CR LF that
// callers compare; and U+FFFD for a surrogate without its partner (a command
// line may hold one), so that neither the console nor the UTF-8 conversion
// drops or cuts anything.
std::wstring OutputText(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (i + 1 < text.size() && IS_SURROGATE_PAIR(c, text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c)) {
            out += L'\xFFFD';
        } else {
            if (c == L'\n') {
                out += L'\r';
            }
            out += c;
        }
    }
    return out;
}

// Hands TEXT to WRITE (a WriteFile-like call on a part of it) until all of
// it is taken or a write fails; what cannot be written is dropped.
template <typename Text, typename Write>
void WriteWhole(const Text& text, Write write)
{
    auto next = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!write(next, left, &written) || written == 0) {
            return;
        }
        next += written;
        left -= written;
    }
}

// A console shows every character of the UTF-16 text as it is.
void WriteToConsole(HANDLE console, const std::wstring& text)
{
    WriteWhole(text, [console](const wchar_t* part, DWORD length, DWORD* written) {
        return WriteConsoleW(console, part, length, written, nullptr);
    });
}

// A file or a pipe gets UTF-8, which leaves ASCII text byte for byte as it was.
void WriteAsUtf8(HANDLE output, const std::wstring& text)
{
    const int wide = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, bytes.data(), size, nullptr, nullptr);
    WriteWhole(bytes, [output](const char* part, DWORD length, DWORD* written) {
        return WriteFile(output, part, length, written, nullptr);
    });
}

// Straight to the handle, unbuffered: children of the launcher share this
// output, and our text must be out before one of them starts writing.
// Standard output is asked afresh each time: a handful of messages per run
// make the one call free, and nothing has to be remembered between them.
void WriteToStandardOutput(std::wstring_view text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring shown = OutputText(text);
    DWORD consoleMode = 0;
    if (GetConsoleMode(output, &consoleMode)) {
        WriteToConsole(output, shown);
    } else {
        WriteAsUtf8(output, shown);
    }
}

}  // namespace

HRESULT WriteMessage(DWORD messageId, ...)
{
    va_list args;
    va_start(args, messageId);
    UniqueMessageText text;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, messageId, 0, text.Put(), 10, &args);
    const HRESULT status = length != 0 ? S_OK : LastErrorStatus();
    va_end(args);

    if (SUCCEEDED(status) && text.Get() != nullptr) {
        WriteToStandardOutput(std::wstring_view(text.Get(), length));
    }
    return status;
}

void WriteErrorCode(HRESULT status)
{
    UniqueMessageText systemText;
    // Inserts are ignored: the lookup has no arguments to give a system text
    // that expects some, so such a text is shown as it stands.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(status), 0, systemText.Put(), 0, nullptr);
    WriteMessage(MsgErrorCode, static_cast<DWORD>(status),
                 systemText.Get() != nullptr ? systemText.Get() : L"");
}

void WaitForAnyKey()
{
    WriteMessage(MsgPressAnyKey);
    _getwch();
}

// SPDX-License-Identifier: MIT
// Commands whose answer is a decimal number on their standard output.
#include "capture_command_number.h"

#include <cerrno>
#include <cstdlib>

#include "handles.h"
#include "wsl_service_binding.h"

namespace {

// Only this much of the output decides the number; the rest is drained.
constexpr DWORD NumberTextLimit = 63;

// The number at the start of TEXT as strtoul reads it with 32-bit unsigned
// long; NoNumber when there is no digit or the value is out of range.
DWORD ParseNumber(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 10);
    if (end == text || errno == ERANGE) {
        return NoNumber;
    }
    return static_cast<DWORD>(value);
}

}  // namespace

DWORD CaptureCommandNumber(const wchar_t* commandLine)
{
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    UniqueHandle readEnd;
    UniqueHandle writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &attributes, 0)) {
        return NoNumber;
    }

    UniqueHandle process;
    const HRESULT status =
        WslService.RunRedirected(commandLine, true, GetStdHandle(STD_INPUT_HANDLE), writeEnd.Get(),
                                 GetStdHandle(STD_ERROR_HANDLE), process.Put());
    if (FAILED(status)) {
        return NoNumber;
    }
    // The command holds its own copy now. Ours would keep the read below
    // from ever seeing the end of the output.
    writeEnd.Reset();

    // Read to the end, so that a command with more to say than the pipe
    // holds is never left blocked, and keep only what decides the number.
    char text[NumberTextLimit + 1];
    DWORD kept = 0;
    for (;;) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(readEnd.Get(), chunk, sizeof chunk, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                break;
            }
            return NoNumber;
        }
        for (DWORD i = 0; i < got && kept < NumberTextLimit; ++i) {
            text[kept++] = chunk[i];
        }
    }
    text[kept] = '\0';

    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(process.Get(), &exitCode) || exitCode != 0) {
        return NoNumber;
    }
    return ParseNumber(text);
}

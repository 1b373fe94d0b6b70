// SPDX-License-Identifier: MIT
// Orvane.exe: installs the distribution on first use, then starts its
// default shell, runs a command line inside it or changes its default user.
// The answer is the exit status; every text comes from the message table.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "console_messages.h"
#include "identity.h"
#include "installation.h"
#include "user_ids.h"
#include "wsl_service_binding.h"

// The runtime must hand the words over exactly as typed: no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}

// Definition order is construction order; destruction runs in reverse, so the
// library is freed before the names go.
const std::wstring RegistrationName = OrvaneRegistrationName;
const std::wstring ConsoleTitle = OrvaneConsoleTitle;
WslServiceBinding WslService(RegistrationName);

namespace {

using ArgumentList = std::vector<std::wstring_view>;

constexpr HRESULT AlreadyExistsStatus = static_cast<HRESULT>(0x800700B7);   // ERROR_ALREADY_EXISTS
constexpr HRESULT SubsystemMissingStatus = static_cast<HRESULT>(0x8007019E);  // ERROR_LINUX_SUBSYSTEM_NOT_PRESENT

// The exit code of a default shell that ended abnormally.
constexpr DWORD AbnormalShellExit = 0xFFFFFFFFu;

// The end of a run that failed before or in a WSL call. Started with no
// arguments, the launcher may have a console window of its own: keep the
// text on screen until it is read.
DWORD Finish(const ArgumentList& arguments)
{
    if (arguments.empty()) {
        WaitForAnyKey();
    }
    return 1;
}

// What follows a failed WSL call whose own message is already out.
DWORD FinishAfterFailure(HRESULT status, const ArgumentList& arguments)
{
    if (status == SubsystemMissingStatus) {
        WriteMessage(MsgWslMissing);
    } else {
        WriteErrorCode(status);
    }
    return Finish(arguments);
}

// An existing registration met while installing means a broken installation;
// the error line and the rest follow as for any failure.
DWORD FinishAfterInstallationFailure(HRESULT status, const ArgumentList& arguments)
{
    if (status == AlreadyExistsStatus) {
        WriteMessage(MsgInstallCorrupted);
    }
    return FinishAfterFailure(status, arguments);
}

// The words are joined with one blank each, as they are: the distribution's
// shell splits them again.
std::wstring JoinCommandLine(ArgumentList::const_iterator first, ArgumentList::const_iterator last)
{
    std::wstring commandLine;
    for (; first != last; ++first) {
        commandLine += L' ';
        commandLine.append(first->data(), first->size());
    }
    return commandLine;
}

// INSTALLEDJUSTNOW: this run has installed the distribution, which makes the
// usage text a success.
DWORD Dispatch(const ArgumentList& arguments, bool installedJustNow)
{
    DWORD exitCode = 1;
    if (arguments.empty()) {
        const HRESULT status = WslService.RunInteractive(L"", false, &exitCode);
        if (FAILED(status)) {
            return FinishAfterFailure(status, arguments);
        }
        // The shell ended abnormally; keep its last words on screen.
        if (exitCode == AbnormalShellExit) {
            WaitForAnyKey();
        }
        return exitCode;
    }

    const std::wstring_view command = arguments[0];
    if (command == L"run" || command == L"-c") {
        const std::wstring commandLine = JoinCommandLine(arguments.begin() + 1, arguments.end());
        const HRESULT status = WslService.RunInteractive(commandLine.c_str(), true, &exitCode);
        if (FAILED(status)) {
            return FinishAfterFailure(status, arguments);
        }
        return exitCode;
    }

    if (command == L"config") {
        if (arguments.size() != 3 || arguments[1] != L"--default-user") {
            WriteErrorCode(E_INVALIDARG);
            return 1;
        }
        const DWORD userId = LookUpUserId(arguments[2]);
        if (userId == NoNumber) {
            WriteErrorCode(E_INVALIDARG);
            return 1;
        }
        const HRESULT status = WslService.Configure(userId, DefaultDistributionFlags);
        if (FAILED(status)) {
            return FinishAfterFailure(status, arguments);
        }
        return 0;
    }

    WriteMessage(MsgUsage);
    return installedJustNow ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    SetConsoleTitleW(ConsoleTitle.c_str());

    ArgumentList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }

    if (!WslService.IsAvailable()) {
        WriteMessage(MsgWslMissing);
        return static_cast<int>(Finish(arguments));
    }

    const bool explicitInstall = !arguments.empty() && arguments[0] == L"install";
    bool installedJustNow = false;
    if (!WslService.IsRegistered()) {
        const HRESULT status = RunInstallation();
        if (FAILED(status)) {
            return static_cast<int>(FinishAfterInstallationFailure(status, arguments));
        }
        installedJustNow = true;
    }
    if (explicitInstall) {
        // Installing is all that was asked; an existing registration makes it a failure.
        return installedJustNow ? 0 : 1;
    }
    return static_cast<int>(Dispatch(arguments, installedJustNow));
}

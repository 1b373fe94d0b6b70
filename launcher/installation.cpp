// SPDX-License-Identifier: MIT
// First use of the distribution: registration, resolver file, default user.
#include "installation.h"

#include "console_messages.h"
#include "identity.h"
#include "user_ids.h"
#include "wsl_service_binding.h"

namespace {

// Runs the first-boot tool attached to the console, so that it can talk to
// the user. False when it could not be launched or exited with a non-zero code.
bool RunFirstBootTool()
{
    DWORD exitCode = 1;
    const HRESULT status = WslService.RunInteractive(OrvaneFirstBootCommand, true, &exitCode);
    return SUCCEEDED(status) && exitCode == 0;
}

}  // namespace

HRESULT RunInstallation()
{
    WriteMessage(MsgInstalling);

    HRESULT status = WslService.RegisterFromArchive();
    if (FAILED(status)) {
        return status;
    }

    // The distribution brings its own resolver file; WSL writes the live one
    // once it is gone. Whether rm found it does not matter.
    DWORD ignoredExitCode = 0;
    status = WslService.RunInteractive(L"/bin/rm /etc/resolv.conf", true, &ignoredExitCode);
    if (FAILED(status)) {
        return status;
    }

    // Without a first-boot user the distribution keeps its default user:
    // that is no failure of the installation.
    if (RunFirstBootTool()) {
        const DWORD userId = ReadFirstBootUserId();
        if (userId != NoNumber) {
            status = WslService.Configure(userId, DefaultDistributionFlags);
            if (FAILED(status)) {
                return status;
            }
        }
    }

    WriteMessage(MsgInstallSucceeded);
    return S_OK;
}

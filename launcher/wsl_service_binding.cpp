// SPDX-License-Identifier: MIT
// WslServiceBinding: loading wslapi.dll and wrapping its five calls.
#include "wsl_service_binding.h"

#include "console_messages.h"

namespace {

// The root-filesystem archive: a bare file name, as the service expects.
const wchar_t* const InstallArchiveName = L"install.tar.gz";

// GetProcAddress gives an untyped address; going through void* on the way to
// the real signature keeps -Wcast-function-type quiet.
template <typename Function>
Function LookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

WslServiceBinding::WslServiceBinding(const std::wstring& registrationName)
    : name(registrationName),
      // Only the system directory is searched, so no copy planted beside the
      // executable or in the current directory is ever loaded.
      module(LoadLibraryExW(L"wslapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
{
    if (module.Get() == nullptr) {
        return;
    }
    isRegisteredEntry = LookUp<IsRegisteredFunction>(module.Get(), "WslIsDistributionRegistered");
    registerEntry = LookUp<RegisterFunction>(module.Get(), "WslRegisterDistribution");
    configureEntry = LookUp<ConfigureFunction>(module.Get(), "WslConfigureDistribution");
    launchInteractiveEntry = LookUp<LaunchInteractiveFunction>(module.Get(), "WslLaunchInteractive");
    launchEntry = LookUp<LaunchFunction>(module.Get(), "WslLaunch");
}

bool WslServiceBinding::IsAvailable() const
{
    return module.Get() != nullptr && isRegisteredEntry != nullptr && registerEntry != nullptr &&
           configureEntry != nullptr && launchInteractiveEntry != nullptr && launchEntry != nullptr;
}

bool WslServiceBinding::IsRegistered() const
{
    return isRegisteredEntry(name.c_str()) != FALSE;
}

HRESULT WslServiceBinding::RegisterFromArchive() const
{
    const HRESULT status = registerEntry(name.c_str(), InstallArchiveName);
    if (FAILED(status)) {
        WriteMessage(MsgRegisterDistributionFailed, static_cast<DWORD>(status));
    }
    return status;
}

HRESULT WslServiceBinding::Configure(ULONG defaultUid, ULONG flags) const
{
    const HRESULT status = configureEntry(name.c_str(), defaultUid, static_cast<INT>(flags));
    if (FAILED(status)) {
        WriteMessage(MsgConfigureDistributionFailed, static_cast<DWORD>(status));
    }
    return status;
}

HRESULT WslServiceBinding::RunInteractive(const wchar_t* commandLine, bool useCurrentDirectory,
                                          DWORD* exitCode) const
{
    const HRESULT status =
        launchInteractiveEntry(name.c_str(), commandLine, useCurrentDirectory ? TRUE : FALSE, exitCode);
    if (FAILED(status)) {
        WriteMessage(MsgLaunchInteractiveFailed, commandLine, static_cast<DWORD>(status));
    }
    return status;
}

HRESULT WslServiceBinding::RunRedirected(const wchar_t* commandLine, bool useCurrentDirectory,
                                         HANDLE stdIn, HANDLE stdOut, HANDLE stdErr,
                                         HANDLE* process) const
{
    const HRESULT status = launchEntry(name.c_str(), commandLine, useCurrentDirectory ? TRUE : FALSE,
                                       stdIn, stdOut, stdErr, process);
    if (FAILED(status)) {
        WriteMessage(MsgLaunchFailed, commandLine, static_cast<DWORD>(status));
    }
    return status;
}

// SPDX-License-Identifier: MIT
// The one way the launcher reaches WSL: wslapi.dll, loaded at run time from
// the system directory, and a wrapper for each of the five calls it uses.
#pragma once

#include <windows.h>

#include <string>

#include "handles.h"

// WSL_DISTRIBUTION_FLAGS_ENABLE_INTEROP | _APPEND_NT_PATH | _ENABLE_DRIVE_MOUNTING:
// the flags of every change of the default user.
constexpr ULONG DefaultDistributionFlags = 0x7;

class WslServiceBinding {
public:
    // Loads the library and looks its five functions up. Never fails and
    // writes nothing: what is missing only makes IsAvailable false.
    explicit WslServiceBinding(const std::wstring& registrationName);
    WslServiceBinding(const WslServiceBinding&) = delete;
    WslServiceBinding& operator=(const WslServiceBinding&) = delete;

    // True when the library and all five functions were found. Never fails.
    bool IsAvailable() const;

    // The wrappers below may be called only after IsAvailable gave true.
    // Each returns the WSL function's status unchanged; on a failing status
    // it has written its one message (1001 to 1004) first.

    // True when the distribution is registered. Writes nothing.
    bool IsRegistered() const;
    // Registers the distribution from the root-filesystem archive.
    HRESULT RegisterFromArchive() const;
    // Sets the default user id and the distribution flags.
    HRESULT Configure(ULONG defaultUid, ULONG flags) const;
    // Runs COMMANDLINE attached to the console, storing its exit code.
    HRESULT RunInteractive(const wchar_t* commandLine, bool useCurrentDirectory,
                           DWORD* exitCode) const;
    // Starts COMMANDLINE with the given standard handles; the caller owns
    // the process handle stored in *process.
    HRESULT RunRedirected(const wchar_t* commandLine, bool useCurrentDirectory, HANDLE stdIn,
                          HANDLE stdOut, HANDLE stdErr, HANDLE* process) const;

private:
    using IsRegisteredFunction = BOOL(WINAPI*)(PCWSTR);
    using RegisterFunction = HRESULT(WINAPI*)(PCWSTR, PCWSTR);
    using ConfigureFunction = HRESULT(WINAPI*)(PCWSTR, ULONG, INT);
    using LaunchInteractiveFunction = HRESULT(WINAPI*)(PCWSTR, PCWSTR, BOOL, DWORD*);
    using LaunchFunction = HRESULT(WINAPI*)(PCWSTR, PCWSTR, BOOL, HANDLE, HANDLE, HANDLE, HANDLE*);

    std::wstring name;                                  // registration name, first argument of every call
    UniqueModule module;                                // wslapi.dll, or null
    IsRegisteredFunction isRegisteredEntry = nullptr;   // WslIsDistributionRegistered
    RegisterFunction registerEntry = nullptr;           // WslRegisterDistribution
    ConfigureFunction configureEntry = nullptr;         // WslConfigureDistribution
    LaunchInteractiveFunction launchInteractiveEntry = nullptr;  // WslLaunchInteractive
    LaunchFunction launchEntry = nullptr;               // WslLaunch
};

// The program's one binding, built during static initialisation (main.cpp).
extern WslServiceBinding WslService;

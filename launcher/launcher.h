// SPDX-License-Identifier: MIT
// What the entry point, the installation sequence and the number queries
// share: the program-wide constants, the one WSL binding, and the routines
// that run commands inside the distribution.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "wsl_service_binding.h"

// Built during static initialisation, in this order, before wmain runs.
extern const std::wstring RegistrationName;
extern const std::wstring ConsoleTitle;
extern WslServiceBinding WslService;

// WSL_DISTRIBUTION_FLAGS_ENABLE_INTEROP | _APPEND_NT_PATH | _ENABLE_DRIVE_MOUNTING.
constexpr ULONG DefaultDistributionFlags = 0x7;
// The number that stands for "no number" in the queries below.
constexpr DWORD NoNumber = 0xFFFFFFFFu;

constexpr HRESULT AlreadyExistsStatus = static_cast<HRESULT>(0x800700B7);   // ERROR_ALREADY_EXISTS
constexpr HRESULT SubsystemMissingStatus = static_cast<HRESULT>(0x8007019E);  // ERROR_LINUX_SUBSYSTEM_NOT_PRESENT

// Registers the distribution, removes its resolver file and sets up the
// default user from the first-boot tool; writes 1006 first and 1007 last.
// Fails with the status of the WSL call that failed (its message written).
HRESULT RunInstallation();

// Runs the first-boot tool attached to the console.
// False when it could not be launched or exited with a non-zero code.
bool RunFirstBootTool();

// Runs COMMANDLINE with its standard output on a pipe and reads back the
// decimal number at the start of its first 63 bytes.
// NoNumber when the launch fails, the command exits non-zero, or no number
// in 0..4294967295 is there.
DWORD CaptureCommandNumber(const wchar_t* commandLine);

// The user id that the first-boot tool left behind; NoNumber when none.
DWORD ReadFirstBootUserId();

// The id of the user USERNAME inside the distribution; NoNumber when the
// user is unknown or the query fails.
DWORD LookUpUserId(std::wstring_view userName);

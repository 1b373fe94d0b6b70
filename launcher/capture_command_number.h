// SPDX-License-Identifier: MIT
// Commands whose answer is a decimal number on their standard output.
#pragma once

#include <windows.h>

// The number that stands for "no number".
constexpr DWORD NoNumber = 0xFFFFFFFFu;

// Runs COMMANDLINE with its standard output on a pipe and reads back the
// decimal number at the start of its first 63 bytes.
// NoNumber when the launch fails, the command exits non-zero, or no number
// in 0..4294967295 is there.
DWORD CaptureCommandNumber(const wchar_t* commandLine);

// SPDX-License-Identifier: MIT
// First use of the distribution.
#pragma once

#include <windows.h>

// Registers the distribution, removes its resolver file and sets up the
// default user from the first-boot tool; writes 1006 first and 1007 last.
// Fails with the status of the WSL call that failed (its message written).
HRESULT RunInstallation();

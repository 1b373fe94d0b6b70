// SPDX-License-Identifier: MIT
// The user ids that the launcher reads from inside the distribution.
#pragma once

#include <windows.h>

#include <string_view>

#include "capture_command_number.h"

// The user id that the first-boot tool left behind; NoNumber when none.
DWORD ReadFirstBootUserId();

// The id of the user USERNAME inside the distribution; NoNumber when the
// user is unknown or the query fails.
DWORD LookUpUserId(std::wstring_view userName);

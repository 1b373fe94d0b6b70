// SPDX-License-Identifier: MIT
// The launcher's only console writers. Every text comes from the message
// table in the executable's own resources and is addressed by its number
// (the Msg... constants of the generated messages.h).
#pragma once

#include <windows.h>

#include "messages.h"

// Formats message MESSAGEID with the inserts that follow (statuses as DWORD,
// texts as const wchar_t*) and writes it to standard output: as UTF-16 to a
// console, as UTF-8 to a file or a pipe, every line end as CR CR LF.
// Fails with the HRESULT of the last error when the message cannot be
// formatted; nothing is written then. No caller reads the result: a message
// that cannot be shown changes nothing of what the launcher does next.
HRESULT WriteMessage(DWORD messageId, ...);

// Writes the error line for STATUS with the system's own text for it.
// Never fails: an unknown status still gets its line, with an empty text.
void WriteErrorCode(HRESULT status);

// Writes the key prompt and waits for one key press, which is discarded.
// Never fails; returns at once when there is no console to read a key from.
void WaitForAnyKey();

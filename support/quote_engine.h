// SPDX-License-Identifier: MIT
// Quoting engine: renders a text between the locale's quotation marks with
// control characters, backslashes, unprintable bytes and the closing mark
// escaped, so a diagnostic shows exactly which bytes an operand held.  The
// locale helpers it uses are in quote_engine_internals.h, for its tests.
#pragma once
#include <stddef.h>

// Renders TEXT into BUFFER, writing at most SIZE bytes (BUFFER may be null
// when SIZE is 0), with a NUL after the rendering only when it fits.
// Returns the full rendering's length without the NUL; a result >= SIZE
// means the output was cut.  Never fails; errno may change.
size_t render_quoted(char* buffer, size_t size, const char* text);

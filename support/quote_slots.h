// SPDX-License-Identifier: MIT
// Quoting slots: finished quoted strings for diagnostics, each living in a
// numbered slot until that slot is used again.  The slot store itself is in
// quote_slots_internals.h, for its tests.
#pragma once

// TEXT quoted, in slot 0's buffer, valid until slot 0 is used again; the
// caller never frees it.  TEXT may be a slot's own string, slot 0's
// included.  errno is left as found.  An allocation failure ends the process
// with "memory exhausted".
char* quote_operand(const char* text);

// TEXT quoted, in SLOT's buffer, valid until SLOT is used again; the caller
// never frees it.  TEXT may be a slot's own string, SLOT's included.  errno
// is left as found.  A negative SLOT aborts; SLOT INT_MAX or an allocation
// failure ends the process with "memory exhausted".
char* quote_operand_in_slot(int slot, const char* text);

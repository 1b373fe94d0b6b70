// SPDX-License-Identifier: MIT
// Quoting slots: finished quoted strings for diagnostics, each living in a
// numbered slot until that slot is used again.
#pragma once
#include <stddef.h>

struct quote_slot {
    size_t capacity;  // bytes in storage; 0 when the slot has no buffer yet
    char* storage;    // the last rendering made in this slot; null when none
};

enum { INITIAL_SLOT_SIZE = 256 };

// The store, process-global: slot_table holds slot_count records and starts
// as initial_slot, whose buffer is the static initial_slot_buffer.
extern quote_slot* slot_table;
extern int slot_count;
extern quote_slot initial_slot[1];
extern char initial_slot_buffer[INITIAL_SLOT_SIZE];

// TEXT quoted, in SLOT's buffer, valid until SLOT is used again; the caller
// never frees it.  errno is left as found.  A negative SLOT aborts; SLOT
// INT_MAX or an allocation failure ends the process with "memory exhausted".
char* quote_in_slot(int slot, const char* text);

// quote_in_slot(0, TEXT): the same contract.
char* quote_operand(const char* text);

// quote_in_slot(SLOT, TEXT): the same contract.
char* quote_operand_in_slot(int slot, const char* text);

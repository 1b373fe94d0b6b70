// SPDX-License-Identifier: MIT
// The store behind the quoting slots, for the slots' own source and their
// tests.  Product code quotes through quote_slots.h.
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

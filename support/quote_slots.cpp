// SPDX-License-Identifier: MIT
// Quoting slots.  Slot 0 starts with a static buffer, so quoting a short
// operand allocates nothing; other slots get a buffer on first use.
#include "support/quote_slots.h"
#include "support/quote_slots_internals.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/checked_alloc.h"
#include "support/quote_engine.h"

char initial_slot_buffer[INITIAL_SLOT_SIZE];
quote_slot initial_slot[1] = {{INITIAL_SLOT_SIZE, initial_slot_buffer}};
quote_slot* slot_table = initial_slot;
int slot_count = 1;

// Extends the table to exactly SLOT + 1 records, the new ones empty.
static void grow_slot_table(int slot) {
    if (slot == INT_MAX)
        die_out_of_memory();
    size_t bytes = ((size_t)slot + 1) * sizeof(quote_slot);
    // The static table is never handed to the allocator.
    if (slot_table == initial_slot) {
        quote_slot* table = (quote_slot*)must_realloc(nullptr, bytes);
        table[0] = initial_slot[0];
        slot_table = table;
    } else {
        slot_table = (quote_slot*)must_realloc(slot_table, bytes);
    }
    for (int i = slot_count; i <= slot; i++) {
        slot_table[i].capacity = 0;
        slot_table[i].storage = nullptr;
    }
    slot_count = slot + 1;
}

// Whether TEXT starts inside slot S's buffer, as a slot's own string does.
static bool lies_in_slot(const char* text, const quote_slot* s) {
    return (uintptr_t)text - (uintptr_t)s->storage < s->capacity;
}

// Slot 0's static buffer is never handed to the allocator.
static void release_slot_buffer(quote_slot* s) {
    if (s->storage != initial_slot_buffer)
        free(s->storage);
}

static char* quote_in_slot(int slot, const char* text) {
    int saved_errno = errno;
    if (slot < 0)
        abort();
    if (slot >= slot_count)
        grow_slot_table(slot);

    quote_slot* s = &slot_table[slot];
    // A slot's own string may be neither written over while it is read nor
    // freed before, so it goes into a fresh buffer, as a rendering too long
    // for the old one does; the old one is released afterwards.
    const bool own_string = lies_in_slot(text, s);
    size_t n = own_string ? render_quoted(nullptr, 0, text)
                          : render_quoted(s->storage, s->capacity, text);
    if (own_string || s->capacity <= n) {
        size_t capacity = s->capacity > n ? s->capacity : n + 1;
        char* fresh = (char*)must_alloc(capacity);
        render_quoted(fresh, capacity, text);
        release_slot_buffer(s);
        s->storage = fresh;
        s->capacity = capacity;
    }
    errno = saved_errno;
    return s->storage;
}

char* quote_operand(const char* text) {
    return quote_in_slot(0, text);
}

char* quote_operand_in_slot(int slot, const char* text) {
    return quote_in_slot(slot, text);
}

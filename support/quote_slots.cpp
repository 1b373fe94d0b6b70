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

// Quotes TEXT, which lies in S's own buffer, into S.  That buffer may be
// neither written while TEXT is read nor freed before, so the rendering goes
// into a fresh buffer, no smaller than the old one, released afterwards.
static void requote_own_string(quote_slot* s, const char* text) {
    size_t n = render_quoted(nullptr, 0, text);
    size_t capacity = s->capacity > n ? s->capacity : n + 1;
    char* fresh = (char*)must_alloc(capacity);
    render_quoted(fresh, capacity, text);
    release_slot_buffer(s);
    s->storage = fresh;
    s->capacity = capacity;
}

static char* quote_in_slot(int slot, const char* text) {
    int saved_errno = errno;
    if (slot < 0)
        abort();
    if (slot >= slot_count)
        grow_slot_table(slot);

    quote_slot* s = &slot_table[slot];
    if (lies_in_slot(text, s)) {
        requote_own_string(s, text);
    } else {
        size_t n = render_quoted(s->storage, s->capacity, text);
        if (s->capacity <= n) {
            s->capacity = n + 1;
            release_slot_buffer(s);
            s->storage = (char*)must_alloc(n + 1);
            render_quoted(s->storage, s->capacity, text);
        }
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

// SPDX-License-Identifier: MIT
// The quoting engine's marks and locale helpers, for the engine itself, its
// tests and its fuzzer.  Product code quotes through quote_slots.h.
#pragma once
#include <stddef.h>
#include <wchar.h>

// Buffer size for copy_locale_name within locale_is_specific.
enum { LOCALE_NAME_BUFFER_SIZE = 257 };

// The marks that render_quoted uses at this moment: the catalogue's
// translation of the opening ("`") or closing ("'") message id, or else
// locale_quote_mark's.  Never fail; the strings are not to be freed.
const char* opening_quote_mark(void);
const char* closing_quote_mark(void);

// The fallback mark for the opening ("`") or closing ("'") message id, from
// the locale's codeset.  Never fails; the string is constant.
const char* locale_quote_mark(const char* message_id);

// The locale's codeset name, "ASCII" when the system gives none.  Never fails.
const char* current_codeset(void);

// Copies the name of locale CATEGORY into BUFFER of SIZE bytes.  Returns 0;
// EINVAL (empty string stored) when the name is unknown; ERANGE when it does
// not fit (the cut name stored, NUL-terminated, when SIZE is not 0).
int copy_locale_name(int category, char* buffer, size_t size);

// Whether CATEGORY is set to anything but "C" or "POSIX".  False when the
// name cannot be read or is too long.
bool locale_is_specific(int category);

// mbrtowc(WIDE_OUT, BYTES, AVAILABLE, STATE) (WIDE_OUT may be null), except
// that in the C and POSIX locales an invalid or incomplete byte counts as a
// character of its own value and 1 is returned.  Otherwise mbrtowc's result.
size_t decode_multibyte_char(wchar_t* wide_out, const char* bytes, size_t available,
                             mbstate_t* state);

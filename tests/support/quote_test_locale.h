// SPDX-License-Identifier: MIT
// Locale and catalogue selection for the quoting tests.  The generated
// locales live in the build tree (LOCPATH); the catalogue of translated
// marks in QUOTE_TEST_CATALOGUE.
#pragma once

// Sets every category to NAME and binds the text domain "quillbox" to a
// directory without catalogues, so the marks come from the codeset.
// Returns false when the locale is unavailable.
bool use_locale(const char* name);

// Like use_locale, but binds "quillbox" to the test catalogue that
// translates the marks to U+201E and U+201C.
bool use_locale_with_catalogue(const char* name);

// Like use_locale, but binds "quillbox" to the catalogues under DIR.
bool use_locale_with_catalogue_in(const char* name, const char* dir);

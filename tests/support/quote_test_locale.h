// SPDX-License-Identifier: MIT
// Locale and catalogue selection for the quoting tests.  The generated
// locales live in the build tree (LOCPATH); the catalogue of translated
// marks in QUOTE_TEST_CATALOGUE, made for the locale QUOTE_TEST_LOCALE.
#pragma once

#include <string>

// Sets every category to NAME and binds the text domain "quillbox" to a
// directory without catalogues, so the marks come from the codeset.
// Returns false when the locale is unavailable.
bool use_locale(const char* name);

// The generated UTF-8 locale that the test catalogues are for: a named
// one, since the C library looks up no catalogue in C, nor (newer ones)
// in C.UTF-8.  Empty, and the test failed, when it is not configured.
std::string catalogue_locale();

// Sets every category to catalogue_locale() and binds "quillbox" to the
// test catalogue that translates the marks to U+201E and U+201C.
bool use_locale_with_catalogue();

// Like use_locale_with_catalogue, but binds "quillbox" to the catalogues
// under DIR.
bool use_locale_with_catalogue_in(const char* dir);

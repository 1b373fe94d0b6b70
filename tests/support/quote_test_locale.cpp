// SPDX-License-Identifier: MIT
#include "tests/support/quote_test_locale.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

bool use_locale_with_catalogue_in(const char* name, const char* dir) {
    // LANGUAGE would override the locale's choice of catalogue.
    unsetenv("LANGUAGE");
    if (setlocale(LC_ALL, name) == nullptr)
        return false;
    textdomain("quillbox");
    bindtextdomain("quillbox", dir);
    return true;
}

bool use_locale(const char* name) {
    return use_locale_with_catalogue_in(name, "/nonexistent/quote-test-catalogue");
}

bool use_locale_with_catalogue(const char* name) {
    const char* dir = getenv("QUOTE_TEST_CATALOGUE");
    if (dir == nullptr)
        return false;
    return use_locale_with_catalogue_in(name, dir);
}

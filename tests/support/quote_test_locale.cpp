#include "tests/support/quote_test_locale.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

static bool select_locale(const char* name, const char* catalogue_dir) {
    // LANGUAGE would override the locale's choice of catalogue.
    unsetenv("LANGUAGE");
    if (setlocale(LC_ALL, name) == nullptr)
        return false;
    textdomain("quillbox");
    bindtextdomain("quillbox", catalogue_dir);
    return true;
}

bool use_locale(const char* name) {
    return select_locale(name, "/nonexistent/quote-test-catalogue");
}

bool use_locale_with_catalogue(const char* name) {
    const char* dir = getenv("QUOTE_TEST_CATALOGUE");
    if (dir == nullptr)
        return false;
    return select_locale(name, dir);
}

// SPDX-License-Identifier: MIT
#include "tests/support/quote_test_locale.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

#include "tests/testkit/run_program.h"

namespace {

// Switches the process to a named locale and binds the message domain to a directory, which
// callers either pass in or take from the environment; LANGUAGE stays removed even when setlocale
// fails.
bool select_locale(const char* name, const char* dir) {
    // LANGUAGE would override the locale's choice of catalogue.
    unsetenv("LANGUAGE");
    if (setlocale(LC_ALL, name) == nullptr)
        return false;
    textdomain("quillbox");
    bindtextdomain("quillbox", dir);
    return true;
}

}  // namespace

bool use_locale(const char* name) {
    return select_locale(name, "/nonexistent/quote-test-catalogue");
}

std::string catalogue_locale() {
    return testkit::required_env("QUOTE_TEST_LOCALE");
}

bool use_locale_with_catalogue_in(const char* dir) {
    std::string name = catalogue_locale();
    // An empty name must stop here, since setlocale would take it as a request for the
    // environment's locale.
    return !name.empty() && select_locale(name.c_str(), dir);
}

bool use_locale_with_catalogue() {
    std::string dir = testkit::required_env("QUOTE_TEST_CATALOGUE");
    return !dir.empty() && use_locale_with_catalogue_in(dir.c_str());
}

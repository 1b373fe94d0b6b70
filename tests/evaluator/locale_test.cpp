// SPDX-License-Identifier: MIT
// In a UTF-8 locale the operands of diagnostics carry that locale's marks.
#include <string>

#include <gtest/gtest.h>

#include "tests/evaluator/run_test_program.h"

namespace {

testkit::run_options utf8_options() {
    testkit::run_options o = evaltest::c_locale_options();
    o.env = {"LC_ALL=C.UTF-8"};
    return o;
}

TEST(LocaleTest, Utf8QuotationMarks) {
    const std::string l = "\xe2\x80\x98", r = "\xe2\x80\x99";
    evaltest::expect_outcomes({
        {{"a", "b"}, 2, "test: missing argument after " + l + "b" + r + "\n"},
        {{"a", "it's"}, 2, "test: missing argument after " + l + "it's" + r + "\n"},
        {{"a", "\xc3\xa9t\xc3\xa9"}, 2,
         "test: missing argument after " + l + "\xc3\xa9t\xc3\xa9" + r + "\n"},
        {{"a", "\xff"}, 2, "test: missing argument after " + l + "\\377" + r + "\n"},
        {{"a", "a" + r + "b"}, 2, "test: missing argument after " + l + "a\\" + r + "b" + r + "\n"},
        {{"(", "a", "b", "c", "d", "e"}, 2,
         "test: " + l + ")" + r + " expected, found " + l + "b" + r + "\n"},
        {{"1", "-eq", "\xc3\xa9"}, 2, "test: invalid integer " + l + "\xc3\xa9" + r + "\n"},
        // Strings still compare as bytes, lengths count bytes.
        {{"-l", "\xc3\xa9t\xc3\xa9", "-eq", "5"}, 0, ""},
        {{"\xc3\xa9", "=", "e\xcc\x81"}, 1, ""},
    }, utf8_options());
}

// The locale comes from the environment: LANG alone, or LC_ALL over it.
TEST(LocaleTest, LocaleTakenFromEnvironment) {
    testkit::run_options o = evaltest::c_locale_options();
    o.env = {"LANG=C.UTF-8"};
    o.unset = {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"};
    evaltest::expect_outcomes({{{"a", "b"}, 2,
                                "test: missing argument after \xe2\x80\x98" "b\xe2\x80\x99\n"}}, o);
    o.env = {"LANG=C.UTF-8", "LC_ALL=C"};
    evaltest::expect_outcomes({{{"a", "b"}, 2, "test: missing argument after 'b'\n"}}, o);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Runs the built test program (TEST_PROGRAM) in the C locale under the name
// "test", and checks rows of expected outcomes.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/run_program.h"

namespace evaltest {

using words = std::vector<std::string>;

// One black-box case: the words after the program name, the exit status and
// the exact standard error ("" for none).  Standard output is always empty.
struct outcome_row {
    words args;
    int status;
    std::string err;
};

// The diagnostic line that the program writes for MESSAGE.
inline std::string line(const std::string& message) { return "test: " + message + "\n"; }

inline testkit::run_options c_locale_options() {
    testkit::run_options o;
    o.argv0 = "test";
    o.env = {"LC_ALL=C"};
    o.unset = {"LANGUAGE", "LANG"};
    return o;
}

inline testkit::run_result run_test(const words& args,
                                    const testkit::run_options& options = c_locale_options()) {
    return testkit::run_program(testkit::required_env("TEST_PROGRAM"), args, options);
}

inline std::string show(const words& args) {
    std::string s;
    for (const auto& w : args) s += (s.empty() ? "[" : ", [") + w + "]";
    return s.empty() ? "(no words)" : s;
}

inline void expect_outcome(const outcome_row& row,
                           const testkit::run_options& options = c_locale_options()) {
    testkit::run_result r = run_test(row.args, options);
    EXPECT_EQ(r.signal, 0) << show(row.args) << "\n" << r.err;
    EXPECT_EQ(r.status, row.status) << show(row.args) << "\n" << r.err;
    EXPECT_EQ(r.err, row.err) << show(row.args);
    EXPECT_EQ(r.out, "") << show(row.args);
}

inline void expect_outcomes(const std::vector<outcome_row>& rows,
                            const testkit::run_options& options = c_locale_options()) {
    for (const auto& row : rows) expect_outcome(row, options);
}

// Exit status only, for rows that must stay silent.
inline void expect_status(const words& args, int status,
                          const testkit::run_options& options = c_locale_options()) {
    expect_outcome({args, status, ""}, options);
}

}  // namespace evaltest

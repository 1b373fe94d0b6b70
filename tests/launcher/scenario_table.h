// SPDX-License-Identifier: MIT
// One row of a launcher scenario table and the test that runs it: the
// arguments, the double's set-up, then the exact bytes on standard output,
// standard error (nothing, unless a command of the distribution complains),
// the full 32-bit exit code and the journal of WSL calls.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_harness.h"
#include "tests/launcher/scenario_support.h"

namespace scenario {

struct row {
    std::string name;                          // test name: letters, digits, underscores
    harness::distribution set_up;
    std::vector<std::u16string> args;
    std::string out;                           // exact bytes on standard output
    std::uint32_t exit_code;
    std::vector<std::string> journal;          // describe() of each call, in order
    std::string err = "";                      // complaints of the distribution's commands
    std::optional<std::uint32_t> uid_after = std::nullopt;  // default user after the run
    harness::run_options options = {};
    std::optional<bool> resolv_conf_after = std::nullopt;  // /etc/resolv.conf still there
};

inline harness::distribution unregistered() { return {}; }
inline harness::distribution registered() {
    harness::distribution d;
    d.registered = true;
    return d;
}
template <typename Change>
harness::distribution with(harness::distribution d, Change change) {
    change(d);
    return d;
}
// The double's distribution with COMMAND behaving as given.
inline harness::distribution with_command(harness::distribution d, harness::command_outcome c) {
    d.commands.push_back(std::move(c));
    return d;
}
inline harness::distribution with_result(harness::distribution d, const std::string& function,
                                         std::uint32_t hr) {
    d.results.push_back({function, hr});
    return d;
}

inline void run_row(const row& c) {
    harness::run_result r = harness::run_orvane(c.set_up, c.args, c.options);
    check_sound_run(r);
    EXPECT_EQ(r.out, c.out) << "got:\n" << visible(r.out) << "\nwanted:\n" << visible(c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code) << std::hex << "got 0x" << r.exit_code;
    EXPECT_EQ(describe(r.journal), c.journal);
    if (c.uid_after) {
        EXPECT_EQ(r.after.default_uid, *c.uid_after);
    }
    if (c.resolv_conf_after) {
        EXPECT_EQ(r.after.resolv_conf, *c.resolv_conf_after);
    }
}

// GoogleTest names a failing row by this instead of dumping its bytes.
inline void PrintTo(const row& c, std::ostream* os) { *os << c.name; }

struct row_name {
    std::string operator()(const testing::TestParamInfo<row>& info) const { return info.param.name; }
};

}  // namespace scenario

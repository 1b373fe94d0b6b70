// SPDX-License-Identifier: MIT
// The names that a Windows DLL exports, read from the PE file itself, so
// that no tool's wording comes between the file and the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harness {

// The export name pointer table of the PE file at PATH, in its order
// (sorted, as the format requires); empty for a file that exports nothing.
// nullopt when the file cannot be read or is not a well-formed PE file.
std::optional<std::vector<std::string>> pe_export_names(const std::string& path);

}  // namespace harness

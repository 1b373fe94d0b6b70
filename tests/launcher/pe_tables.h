// SPDX-License-Identifier: MIT
// What a Windows program or DLL exports and imports, read from the PE file
// itself, so that no tool's wording comes between the file and the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harness {

// The export name pointer table of the PE file at PATH, in its order
// (sorted, as the format requires); empty for a file that exports nothing.
// nullopt when the file cannot be read or is not a well-formed PE file.
std::optional<std::vector<std::string>> pe_export_names(const std::string& path);

// The names of the DLLs that the import directory of the PE file at PATH
// lists, in its order; nullopt as for pe_export_names.
std::optional<std::vector<std::string>> pe_import_names(const std::string& path);

}  // namespace harness

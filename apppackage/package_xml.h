// SPDX-License-Identifier: MIT
// The three texts of an app package that describe it: the manifest, the
// content types, and the block map's opening and closing lines (its File
// elements come from block_map_file as each file is written).
#pragma once

#include "package_identity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace apppackage {

// A logo that the manifest names: its path in the package and its size in
// pixels, square.
struct Logo {
    const char* path;
    int size;
    const char* attribute;  // where the manifest names it
};

// The logos of the manifest, in the order of the package.
const std::vector<Logo>& manifest_logos();

// TEXT with & < > " ' written as XML entities.
std::string xml_escaped(const std::string& text);

// The manifest of a full-trust console program EXECUTABLE (a path in the
// package) with the execution alias NAME.exe.
std::string manifest_xml(const PackageIdentity& identity, const std::string& executable);

// [Content_Types].xml for the package paths NAMES: a Default for each
// extension, an Override for the manifest and the block map.
std::string content_types_xml(const std::vector<std::string>& names);

std::string block_map_head();
std::string block_map_tail();
// The File element of package path NAME, SIZE bytes with a local header of
// LFH_SIZE bytes, is block_map_file_start, a block_map_block for each of its
// blocks (HASH the SHA-256 of its uncompressed bytes; COMPRESSED_SIZE its
// size in the ZIP, for a deflated file only, 0 for a stored one), then
// block_map_file_end.
std::string block_map_file_start(const std::string& name, uint64_t size, uint64_t lfh_size);
std::string block_map_block(const unsigned char (&hash)[32], uint32_t compressed_size);
std::string block_map_file_end();

}  // namespace apppackage

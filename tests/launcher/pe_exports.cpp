// SPDX-License-Identifier: MIT
#include "tests/launcher/pe_exports.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

namespace harness {

namespace {

// The little-endian file, every read checked against its end.
class pe_image {
public:
    explicit pe_image(std::vector<unsigned char> contents) : bytes(std::move(contents)) {}

    std::optional<uint32_t> read(uint64_t offset, unsigned width) const {
        // WIDTH must be at most 4, since the result holds 32 bits; a read that would pass the end
        // gives nullopt, not a shortened value.
        if (offset + width > bytes.size()) return std::nullopt;
        uint32_t value = 0;
        // Goes from the last byte down to the first, so the bytes 4D 5A give 0x5A4D.
        for (unsigned i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
        return value;
    }

    // A NUL at OFFSET gives an empty string; running into the end of the file before a NUL gives
    // nullopt.
    std::optional<std::string> string_at(uint64_t offset) const {
        std::string text;
        for (; offset < bytes.size(); offset++) {
            if (bytes[offset] == 0) return text;
            text += (char)bytes[offset];
        }
        return std::nullopt;
    }

private:
    std::vector<unsigned char> bytes;
};

// The file stores size before address and raw size before raw offset, so the fields must be filled
// by meaning, not in file order.
struct section_header {
    uint32_t address, size, raw_offset, raw_size;
};

}  // namespace

std::optional<std::vector<std::string>> pe_export_names(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const pe_image image(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));

    // The DOS stub points to "PE\0\0", the file header and the optional header.
    if (image.read(0, 2) != 0x5A4D) return std::nullopt;  // "MZ"
    auto pe = image.read(0x3C, 4);
    // An empty optional is unequal to any number, so a file that ends before its signature is
    // refused here too.
    if (!pe || image.read(*pe, 4) != 0x4550) return std::nullopt;
    // Offsets count from the signature: 4 bytes of it, then a 20-byte file header, which puts the
    // optional header at 24.
    auto section_count = image.read(*pe + 6, 2);
    auto optional_size = image.read(*pe + 20, 2);
    const uint64_t optional = *pe + 24;
    auto magic = image.read(optional, 2);
    if (!section_count || !optional_size || !magic) return std::nullopt;
    // The data directories follow the fields that PE32 and PE32+ size apart.
    uint64_t directories;
    if (*magic == 0x10B) directories = optional + 96;
    else if (*magic == 0x20B) directories = optional + 112;
    else return std::nullopt;
    // The count is the field just before the directories, at 92 in PE32 and 108 in PE32+.
    auto directory_count = image.read(directories - 4, 4);
    if (!directory_count || directories + 8 > optional + *optional_size) return std::nullopt;
    if (*directory_count == 0) return std::vector<std::string>{};
    auto export_rva = image.read(directories, 4);
    if (!export_rva) return std::nullopt;
    if (*export_rva == 0) return std::vector<std::string>{};

    std::vector<section_header> sections;
    // The section table starts where the optional header's declared size ends, whatever number of
    // directories it holds.
    for (uint64_t at = optional + *optional_size, end = at + 40ull * *section_count; at < end; at += 40) {
        auto size = image.read(at + 8, 4), address = image.read(at + 12, 4);
        auto raw_size = image.read(at + 16, 4), raw_offset = image.read(at + 20, 4);
        if (!size || !address || !raw_size || !raw_offset) return std::nullopt;
        sections.push_back({*address, *size, *raw_offset, *raw_size});
    }
    // Where an address of the loaded image lies in the file.
    auto file_offset = [&](uint32_t rva) -> std::optional<uint64_t> {
        // Only bytes present in the file count, hence raw_size: with address 0x1000, raw_offset
        // 0x400 and raw_size 0x200, 0x1010 maps to 0x410, while 0x1200 maps to nothing.
        for (const section_header& s : sections)
            if (rva >= s.address && rva - s.address < s.raw_size) return (uint64_t)s.raw_offset + (rva - s.address);
        return std::nullopt;
    };

    auto exports = file_offset(*export_rva);
    if (!exports) return std::nullopt;
    // This counts names, not functions, so exports by ordinal alone are left out.
    auto name_count = image.read(*exports + 24, 4);
    auto names_rva = image.read(*exports + 32, 4);
    if (!name_count || !names_rva) return std::nullopt;
    std::vector<std::string> names;
    if (*name_count == 0) return names;
    auto table = file_offset(*names_rva);
    if (!table) return std::nullopt;
    for (uint32_t i = 0; i < *name_count; i++) {
        auto name_rva = image.read(*table + 4ull * i, 4);
        // A failure at any step passes on as nullopt to the one check below, and a single bad name
        // discards the whole list.
        auto at = name_rva ? file_offset(*name_rva) : std::nullopt;
        auto name = at ? image.string_at(*at) : std::nullopt;
        if (!name) return std::nullopt;
        names.push_back(*name);
    }
    return names;
}

}  // namespace harness

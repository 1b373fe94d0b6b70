// SPDX-License-Identifier: MIT
#include "tests/launcher/pe_tables.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

namespace harness {

namespace {

struct section_header {
    uint32_t address, size, raw_offset, raw_size;
};

// A PE file in memory, every read checked against its end.
class pe_file {
public:
    static std::optional<pe_file> open(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        pe_file image(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
        if (!image.parse_headers()) return std::nullopt;
        return image;
    }

    std::optional<uint32_t> read(uint64_t offset, unsigned width) const {
        if (offset + width > bytes.size()) return std::nullopt;
        uint32_t value = 0;
        for (unsigned i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
        return value;
    }

    std::optional<std::string> string_at(uint64_t offset) const {
        std::string text;
        for (; offset < bytes.size(); offset++) {
            if (bytes[offset] == 0) return text;
            text += (char)bytes[offset];
        }
        return std::nullopt;
    }

    // The address of data directory INDEX, 0 when the file has none.
    std::optional<uint32_t> directory(unsigned index) const {
        if (index >= directory_count) return 0;
        return read(directories + 8ull * index, 4);
    }

    // Where an address of the loaded image lies in the file.
    std::optional<uint64_t> file_offset(uint32_t rva) const {
        for (const section_header& s : sections)
            if (rva >= s.address && rva - s.address < s.raw_size) return (uint64_t)s.raw_offset + (rva - s.address);
        return std::nullopt;
    }

private:
    explicit pe_file(std::vector<unsigned char> contents) : bytes(std::move(contents)) {}

    // The DOS stub points to "PE\0\0", the file header and the optional
    // header, whose data directories follow the fields that PE32 and PE32+
    // size apart; the section table comes after it.
    bool parse_headers() {
        if (read(0, 2) != 0x5A4D) return false;  // "MZ"
        auto pe = read(0x3C, 4);
        if (!pe || read(*pe, 4) != 0x4550) return false;
        auto section_count = read(*pe + 6, 2);
        auto optional_size = read(*pe + 20, 2);
        const uint64_t optional = *pe + 24;
        auto magic = read(optional, 2);
        if (!section_count || !optional_size || !magic) return false;
        if (*magic == 0x10B) directories = optional + 96;
        else if (*magic == 0x20B) directories = optional + 112;
        else return false;
        auto count = read(directories - 4, 4);
        if (!count || directories + 8ull * *count > optional + *optional_size) return false;
        directory_count = *count;
        for (uint64_t at = optional + *optional_size, end = at + 40ull * *section_count; at < end; at += 40) {
            auto size = read(at + 8, 4), address = read(at + 12, 4);
            auto raw_size = read(at + 16, 4), raw_offset = read(at + 20, 4);
            if (!size || !address || !raw_size || !raw_offset) return false;
            sections.push_back({*address, *size, *raw_offset, *raw_size});
        }
        return true;
    }

    std::vector<unsigned char> bytes;
    uint64_t directories = 0;     // file offset of the data directories
    uint32_t directory_count = 0;
    std::vector<section_header> sections;
};

// The string at address RVA of the image.
std::optional<std::string> name_at(const pe_file& image, std::optional<uint32_t> rva) {
    auto at = rva ? image.file_offset(*rva) : std::nullopt;
    return at ? image.string_at(*at) : std::nullopt;
}

// The names that READ_NAMES finds at data directory INDEX of the PE file at
// PATH; none when the file has no such directory.
template <typename Reader>
std::optional<std::vector<std::string>> directory_names(const std::string& path, unsigned index,
                                                        Reader read_names) {
    auto image = pe_file::open(path);
    auto rva = image ? image->directory(index) : std::nullopt;
    if (!rva) return std::nullopt;
    std::vector<std::string> names;
    if (*rva == 0) return names;
    auto offset = image->file_offset(*rva);
    if (!offset || !read_names(*image, *offset, names)) return std::nullopt;
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> pe_export_names(const std::string& path) {
    return directory_names(path, 0, [](const pe_file& image, uint64_t exports, std::vector<std::string>& names) {
        auto name_count = image.read(exports + 24, 4);
        auto names_rva = image.read(exports + 32, 4);
        if (!name_count || !names_rva) return false;
        if (*name_count == 0) return true;
        auto table = image.file_offset(*names_rva);
        if (!table) return false;
        for (uint32_t i = 0; i < *name_count; i++) {
            auto name = name_at(image, image.read(*table + 4ull * i, 4));
            if (!name) return false;
            names.push_back(*name);
        }
        return true;
    });
}

std::optional<std::vector<std::string>> pe_import_names(const std::string& path) {
    return directory_names(path, 1, [](const pe_file& image, uint64_t descriptors, std::vector<std::string>& names) {
        // One 20-byte descriptor for each DLL, up to one of zeros; the
        // name's address is its fourth field.
        for (uint64_t at = descriptors;; at += 20) {
            auto lookup = image.read(at, 4), name_rva = image.read(at + 12, 4);
            if (!lookup || !name_rva) return false;
            if (*lookup == 0 && *name_rva == 0) return true;
            auto name = name_at(image, name_rva);
            if (!name) return false;
            names.push_back(*name);
        }
    });
}

}  // namespace harness

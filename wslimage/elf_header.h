// SPDX-License-Identifier: MIT
// The CPU that an ELF file is built for, read from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wslimage {

// The first bytes of a file, fed in pieces as they stream past; keeps only
// what the ELF header's identification and machine fields need.
class FileStart {
public:
    static constexpr size_t kept = 20;
    void feed(const void* data, size_t size);
    size_t size() const { return have_; }
    const unsigned char* bytes() const { return bytes_; }

private:
    unsigned char bytes_[kept] = {};
    size_t have_ = 0;
};

enum class Cpu : uint8_t { not_elf, x64, arm64, other };

// The CPU of a file that starts with START: x64 and arm64 are 64-bit ELF
// files for x86-64 and AArch64; "other" any other ELF file.
Cpu elf_cpu(const FileStart& start);

// The image's name for CPU ("x64", "arm64"), or a description of it.
std::string cpu_name(Cpu cpu);

}  // namespace wslimage

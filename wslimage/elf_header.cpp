// SPDX-License-Identifier: MIT
#include "elf_header.h"

#include <algorithm>
#include <cstring>

namespace wslimage {

namespace {
// The fields of the ELF identification and header that decide the CPU.
constexpr size_t class_at = 4;      // 1: 32-bit, 2: 64-bit
// Offsets 4 and 5 are single bytes, so they can be read before the byte order is known.
constexpr size_t data_at = 5;       // 1: little-endian, 2: big-endian
constexpr size_t machine_at = 18;   // e_machine, two bytes in that order
constexpr unsigned machine_x86_64 = 62;
constexpr unsigned machine_aarch64 = 183;
}  // namespace

void FileStart::feed(const void* data, size_t size)
{
    // Once twenty bytes are held, n is 0 and later blocks change nothing. Pieces of 3 and 61 bytes
    // copy 3, then 17.
    const size_t n = std::min(size, kept - have_);
    std::memcpy(bytes_ + have_, data, n);
    have_ += n;
}

Cpu elf_cpu(const FileStart& start)
{
    const unsigned char* b = start.bytes();
    // The length test comes first, as bytes 18 and 19 are read below. The literal is split because
    // E would otherwise count as a hex digit of \x7f.
    if (start.size() < FileStart::kept || std::memcmp(b, "\x7f" "ELF", 4) != 0) {
        return Cpu::not_elf;
    }
    unsigned machine = 0;
    if (b[data_at] == 1) {
        // Bytes 183, 0 give 183 here.
        machine = b[machine_at] | (b[machine_at + 1] << 8);
    } else if (b[data_at] == 2) {
        // Big-endian bytes 0, 62 give 62, yet both matches below also require little-endian.
        machine = (b[machine_at] << 8) | b[machine_at + 1];
    } else {
        return Cpu::other;
    }
    if (b[class_at] == 2 && b[data_at] == 1 && machine == machine_x86_64) {
        return Cpu::x64;
    }
    if (b[class_at] == 2 && b[data_at] == 1 && machine == machine_aarch64) {
        return Cpu::arm64;
    }
    return Cpu::other;
}

std::string cpu_name(Cpu cpu)
{
    switch (cpu) {
    case Cpu::x64: return "x64";
    case Cpu::arm64: return "arm64";
    case Cpu::other: return "another CPU than x64 or arm64";
    case Cpu::not_elf: break;
    }
    return "no ELF file";
}

}  // namespace wslimage

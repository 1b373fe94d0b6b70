// SPDX-License-Identifier: MIT
// Member names, ELF headers and following links inside a tree.
#include "archive_fixture.h"
#include "elf_header.h"
#include "member_name.h"
#include "printable.h"
#include "tree_index.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

// Member names: relative ones are paths in the tree; absolute ones and any
// ".." component are refused.
TEST(MemberName, TreePaths)
{
    const struct { const char* name; const char* path; } cases[] = {
        {"./etc/passwd", "/etc/passwd"}, {"etc/passwd", "/etc/passwd"}, {"./usr/lib/", "/usr/lib"},
        {".", "/"}, {"./", "/"}, {"a//b/./c", "/a/b/c"}, {"a..b/..c", "/a..b/..c"},
        {"/etc/passwd", nullptr}, {"../x", nullptr}, {"./a/../b", nullptr}, {"a/..", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = wslimage::tree_path(c.name);
        if (c.path) {
            EXPECT_EQ(path.value_or("(refused)"), c.path) << c.name;
        } else {
            EXPECT_FALSE(path) << c.name << " gave " << *path;
        }
    }
}

// The CPU from e_ident and e_machine: 64-bit little-endian x86-64 and AArch64
// only; 3 is i386, 40 ARM, 62 x86-64, 183 AArch64, 243 RISC-V.
TEST(ElfHeader, Cpu)
{
    using wslimage::Cpu;
    const struct { std::string bytes; Cpu cpu; } cases[] = {
        {fixture::elf_header(2, 1, 62), Cpu::x64},
        {fixture::elf_header(2, 1, 183), Cpu::arm64},
        {fixture::elf_header(1, 1, 3), Cpu::other},
        {fixture::elf_header(1, 1, 40), Cpu::other},
        {fixture::elf_header(2, 1, 243), Cpu::other},
        {fixture::elf_header(1, 1, 62), Cpu::other},
        {fixture::elf_header(2, 2, 62), Cpu::other},
        {"#!/bin/sh\necho this is no ELF file\n", Cpu::not_elf},
        {fixture::elf_header(2, 1, 62).substr(0, 19), Cpu::not_elf},
    };
    for (const auto& c : cases) {
        wslimage::FileStart start;
        // Fed in two pieces, as blocks stream past.
        start.feed(c.bytes.data(), 3);
        start.feed(c.bytes.data() + 3, c.bytes.size() - 3);
        EXPECT_EQ(wslimage::elf_cpu(start), c.cpu) << wslimage::cpu_name(c.cpu);
    }
}

// Control characters in a message: C0, DEL, C1 and bytes of no UTF-8
// character are escaped; other UTF-8 and the backslash stay, so that
// escaping twice changes nothing.
TEST(Printable, EscapesControlCharacters)
{
    const struct { std::string text; std::string shown; bool plain; } cases[] = {
        {"etc/passwd", "etc/passwd", true},
        {"a\nb\rc\td", "a\\nb\\rc\\td", false},
        {"\x1b[2K\rhidden", "\\x1b[2K\\rhidden", false},
        {std::string("nul\0x", 5), "nul\\x00x", false},
        {"del\x7f", "del\\x7f", false},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa7", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa7", true},
        {"csi\xc2\x9b" "31m", "csi\\u009b31m", false},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0", true},
        {"raw\x9b\xff\xc3", "raw\\x9b\\xff\\xc3", false},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf", false},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80", false},
        {"back\\slash", "back\\slash", true},
    };
    for (const auto& c : cases) {
        const std::string shown = wslimage::printable(c.text);
        EXPECT_EQ(shown, c.shown) << c.shown;
        EXPECT_EQ(wslimage::printable(shown), shown) << c.shown;
        EXPECT_EQ(wslimage::plain_text(c.text), c.plain) << c.shown;
    }
}

wslimage::TreeNode node(mode_t type, const std::string& target = "")
{
    wslimage::TreeNode n;
    n.type = type;
    n.target = target;
    n.size = static_cast<int64_t>(target.size());
    return n;
}

// Links are followed inside the tree: relative to their folder, absolute
// from the tree's root, ".." never above it; hard links lead to their file.
TEST(TreeIndex, Resolve)
{
    wslimage::TreeIndex tree;
    tree.add("/bin", node(AE_IFLNK, "usr/bin"));
    tree.add("/usr/bin", node(AE_IFDIR));
    tree.add("/usr/bin/dash", node(AE_IFREG));
    tree.add("/usr/bin/sh", node(AE_IFLNK, "dash"));
    tree.add("/usr/bin/bash", node(AE_IFLNK, "/etc/alternatives/../../../usr/bin/hard"));
    tree.add("/usr/bin/hard", node(0, "/usr/bin/dash"));
    tree.add("/usr/bin/loop", node(AE_IFLNK, "loop2"));
    tree.add("/usr/bin/loop2", node(AE_IFLNK, "/bin/loop"));
    tree.add("/usr/bin/gone", node(AE_IFLNK, "nowhere"));
    const struct { const char* path; const char* ends_at; } cases[] = {
        {"/bin/sh", "/usr/bin/dash"}, {"/bin/bash", "/usr/bin/dash"}, {"/usr/bin/../bin/sh", "/usr/bin/dash"},
        {"/bin/loop", nullptr}, {"/bin/gone", nullptr}, {"/sbin/init", nullptr},
    };
    for (const auto& c : cases) {
        std::string resolved;
        const wslimage::TreeNode* found = tree.resolve(c.path, &resolved);
        if (c.ends_at) {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_EQ(resolved, c.ends_at) << c.path;
            EXPECT_EQ(found->type, static_cast<mode_t>(AE_IFREG)) << c.path;
        } else {
            EXPECT_EQ(found, nullptr) << c.path;
        }
    }
}

}  // namespace

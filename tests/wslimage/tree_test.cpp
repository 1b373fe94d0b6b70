// SPDX-License-Identifier: MIT
// Member names, ELF headers and following links inside a tree.
#include "archive_fixture.h"
#include "elf_header.h"
#include "member_name.h"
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

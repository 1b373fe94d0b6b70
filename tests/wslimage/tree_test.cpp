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
    return n;
}

// A tree for the lookups below: /bin an alias of usr/bin, links relative,
// absolute and through "..", a loop, a dangling link, a hard link.
wslimage::TreeIndex lookup_tree()
{
    wslimage::TreeIndex tree;
    EXPECT_EQ(tree.add("/bin", node(AE_IFLNK, "usr/bin")), "");
    EXPECT_EQ(tree.add("/usr/bin", node(AE_IFDIR)), "");
    EXPECT_EQ(tree.add("/usr/bin/dash", node(AE_IFREG)), "");
    EXPECT_EQ(tree.add("/usr/bin/sh", node(AE_IFLNK, "dash")), "");
    EXPECT_EQ(tree.add("/etc/alternatives/bash", node(AE_IFLNK, "../../../../usr/bin/sh")), "");
    EXPECT_EQ(tree.add("/usr/bin/bash", node(AE_IFLNK, "/etc/alternatives/bash")), "");
    EXPECT_EQ(tree.add_hard_link("/usr/bin/hard", "/usr/bin/dash"), "");
    EXPECT_EQ(tree.add("/usr/bin/loop", node(AE_IFLNK, "loop2")), "");
    EXPECT_EQ(tree.add("/usr/bin/loop2", node(AE_IFLNK, "/bin/loop")), "");
    EXPECT_EQ(tree.add("/usr/bin/gone", node(AE_IFLNK, "nowhere")), "");
    EXPECT_EQ(tree.add("/usr/bin/through-file", node(AE_IFLNK, "dash/x")), "");
    return tree;
}

// Links are followed as the kernel follows them: relative to their folder,
// absolute from the tree's root, ".." never above it, a missing folder or a
// file on the way ends the walk; hard links are their file.
TEST(TreeIndex, Resolve)
{
    const wslimage::TreeIndex tree = lookup_tree();
    const struct { const char* path; const char* ends_at; } cases[] = {
        {"/bin/sh", "/usr/bin/dash"}, {"/bin/bash", "/usr/bin/dash"}, {"/usr/bin/../bin/sh", "/usr/bin/dash"},
        {"/bin/hard", "/usr/bin/hard"}, {"/bin/../../../bin/sh", "/usr/bin/dash"},
        {"/bin/loop", nullptr}, {"/bin/gone", nullptr}, {"/sbin/init", nullptr}, {"/bin/through-file", nullptr},
        {"/bin/dash/..", nullptr}, {"/nowhere/../bin/sh", nullptr},
    };
    for (const auto& c : cases) {
        std::string resolved;
        const wslimage::TreeNode* found = tree.resolve(c.path, &resolved);
        if (c.ends_at) {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_EQ(resolved, c.ends_at) << c.path;
            EXPECT_EQ(found->type, static_cast<mode_t>(AE_IFREG)) << c.path;
        } else {
            EXPECT_EQ(found, nullptr) << c.path << " ends at " << resolved;
        }
    }
    // The hard link is the file itself, not a node of its own.
    EXPECT_EQ(tree.find("/usr/bin/hard"), tree.find("/usr/bin/dash"));
    EXPECT_EQ(tree.find("/bin/sh"), nullptr);   // find follows no link
}

// The kernel's bounds: 40 links in one lookup, a path of 4096 bytes; a
// chain of 40 links with targets of 4 KB resolves (and quickly, being
// linear), one more link does not.
TEST(TreeIndex, LinkBounds)
{
    wslimage::TreeIndex tree;
    ASSERT_EQ(tree.add("/d", node(AE_IFDIR)), "");
    ASSERT_EQ(tree.add("/d/end", node(AE_IFREG)), "");
    std::string padded;
    while (padded.size() < 4000) {
        padded += std::string(3, '/') + "././";
    }
    for (int i = 1; i <= 41; ++i) {
        const std::string target = padded + "/d/" + (i == 1 ? std::string("end") : "l" + std::to_string(i - 1));
        ASSERT_LT(target.size(), 4096u);
        ASSERT_EQ(tree.add("/d/l" + std::to_string(i), node(AE_IFLNK, target)), "");
    }
    std::string resolved;
    EXPECT_NE(tree.resolve("/d/l40", &resolved), nullptr);
    EXPECT_EQ(resolved, "/d/end");
    EXPECT_EQ(tree.resolve("/d/l41"), nullptr);
    EXPECT_EQ(tree.resolve("/d/" + std::string(4094, '/') + "end"), nullptr);
    EXPECT_NE(tree.resolve("/d/" + std::string(4089, '/') + "end"), nullptr);
    EXPECT_EQ(tree.add("/d/long", node(AE_IFLNK, std::string(4096, 'x'))), "its link target is longer than 4095 bytes");
}

// Entries as extraction meets them (bsdtar -x as root, tried by hand): the
// later of two wins, a missing folder is made, and each entry that
// extraction fails on is refused with its reason, the tree left as it was.
TEST(TreeIndex, ExtractionOrder)
{
    wslimage::TreeIndex tree;
    ASSERT_EQ(tree.add("/b", node(AE_IFDIR)), "");
    ASSERT_EQ(tree.add("/a", node(AE_IFLNK, "b")), "");
    ASSERT_EQ(tree.add("/f", node(AE_IFREG)), "");
    ASSERT_EQ(tree.add("/made/inside", node(AE_IFREG)), "");
    ASSERT_EQ(tree.add("/b/full", node(AE_IFREG)), "");
    const struct { const char* path; mode_t type; const char* hard_link; const char* why; } cases[] = {
        {"/a/x", AE_IFREG, nullptr, "/a is a symbolic link, which extraction does not follow"},
        {"/f/x", AE_IFREG, nullptr, "/f is not a folder"},
        {"/b", AE_IFREG, nullptr, "it would replace a folder that is not empty"},
        {"/h", 0, "/later", "it links to /later, which no earlier member made"},
        {"/h", 0, "/a/full", "it links to /a/full, but /a is a symbolic link, which extraction does not follow"},
        {"/h", 0, "/b", "it links to the folder /b"},
        {"/f", 0, "/f", "it links to itself"},
        {"/x", AE_IFREG, nullptr, ""},
        {"/made", AE_IFDIR, nullptr, ""},
        {"/x", AE_IFDIR, nullptr, ""},
        {"/x/y", 0, "/f", ""},
        {"/a", AE_IFDIR, nullptr, ""},
        {"/a/z", AE_IFREG, nullptr, ""},
    };
    for (const auto& c : cases) {
        const std::string why = c.hard_link ? tree.add_hard_link(c.path, c.hard_link) : tree.add(c.path, node(c.type));
        EXPECT_EQ(why, c.why) << c.path;
    }
    EXPECT_EQ(tree.find("/b")->type, static_cast<mode_t>(AE_IFDIR));
    EXPECT_FALSE(tree.find("/made")->implied);
    EXPECT_TRUE(tree.find("/made") != nullptr && tree.find("/made/inside") != nullptr);
    EXPECT_EQ(tree.find("/x")->type, static_cast<mode_t>(AE_IFDIR));
    EXPECT_EQ(tree.find("/x/y"), tree.find("/f"));
    EXPECT_EQ(tree.find("/a")->type, static_cast<mode_t>(AE_IFDIR));
    EXPECT_EQ(tree.blocked("/f/new"), "/f is not a folder");
    EXPECT_EQ(tree.blocked("/a/new"), "");
    EXPECT_EQ(tree.names_in("/b"), std::vector<std::string>{"full"});
    EXPECT_EQ(tree.add("/" + std::string(256, 'n'), node(AE_IFREG)), "a name in it is longer than 255 bytes");
}

}  // namespace

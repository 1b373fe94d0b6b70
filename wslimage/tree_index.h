// SPDX-License-Identifier: MIT
// What is known of the entries of a root file system once they have
// streamed past: enough to follow symbolic links inside the tree and to
// check the files that an image's rules name.
#pragma once

#include "elf_header.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace wslimage {

struct TreeNode {
    mode_t type = 0;       // AE_IFREG, AE_IFDIR, AE_IFLNK...; 0 for a hard link
    mode_t mode = 0;       // permission bits, with set-id and sticky bits
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t size = 0;
    FileStart start;       // the first bytes of a regular file
    std::string target;    // a symbolic link's target as stored; a hard link's tree path
};

class TreeIndex {
public:
    // Records NODE for absolute PATH; a later entry of one path replaces the
    // earlier one, as extraction would.
    void add(const std::string& path, TreeNode node);

    // The node of PATH itself, or nullptr.
    const TreeNode* find(const std::string& path) const;

    // The node that PATH leads to inside the tree, following symbolic links
    // (an absolute target from the tree's root) and hard links; sets
    // *resolved to the path it ends at.  Nullptr when nothing is there or
    // the links loop.
    const TreeNode* resolve(const std::string& path, std::string* resolved = nullptr) const;

private:
    std::unordered_map<std::string, TreeNode> nodes_;
};

}  // namespace wslimage

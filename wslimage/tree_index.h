// SPDX-License-Identifier: MIT
// The tree that extracting a root file system's archive leaves, built entry
// by entry as they stream past: the later of two entries for a path wins, a
// missing folder is made, and an entry that extraction would fail on is
// refused with its reason.  Links are followed as the kernel follows them,
// so that the checks of an image see what WSL will see.
#pragma once

#include "elf_header.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace wslimage {

// A file of the tree: what hard links to it share.
struct TreeNode {
    mode_t type = 0;       // AE_IFREG, AE_IFDIR, AE_IFLNK...
    mode_t mode = 0;       // permission bits, with set-id and sticky bits
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t size = 0;
    FileStart start;       // the first bytes of a regular file, holes as zeros
    std::string target;    // a symbolic link's target as stored
    std::vector<std::string> xattrs;   // the names of its extended attributes
    int64_t member = -1;   // the number of the member that made it, from 0
    bool implied = false;  // a folder that extraction makes for what is in it
};

class TreeIndex {
public:
    // As many links as the kernel follows in one lookup.
    static constexpr int link_limit = 40;
    // What the index holds at most: past either, full() is true.
    static constexpr size_t entry_limit = 2000000;
    static constexpr size_t byte_limit = size_t{256} << 20;   // of names and link targets

    TreeIndex();

    // Records NODE at absolute PATH (as tree_path gives it).  Returns "" or
    // why extraction fails at this entry, and then leaves the tree as it was.
    std::string add(const std::string& path, TreeNode node);

    // The node that the last successful add() placed, for its data to follow.
    TreeNode* last() const { return last_; }

    // Records PATH as a hard link to TARGET, which an earlier member must have
    // made; "" or why extraction fails, as for add().
    std::string add_hard_link(const std::string& path, const std::string& target);

    // Why extraction could not make a file at PATH, through the folders that
    // lead to it, or "" when it can.
    std::string blocked(const std::string& path) const;

    // The node of PATH itself, no link followed; nullptr when there is none.
    const TreeNode* find(const std::string& path) const;

    // The node that PATH leads to, every symbolic link followed (an absolute
    // target from the tree's root, ".." never above it), at most link_limit
    // of them, PATH at most path_limit bytes.  Sets *resolved to the path it
    // ends at.  Nullptr when nothing is there, or past either limit.
    const TreeNode* resolve(const std::string& path, std::string* resolved = nullptr) const;

    // The names in the folder that PATH leads to, links followed, in the
    // order they were made.
    std::vector<std::string> names_in(const std::string& path) const;

    // Calls VISIT with each path of the tree and its node, parents first.
    void visit(const std::function<void(const std::string& path, const TreeNode& node)>& visit) const;

    // Whether the index holds as much as it may.
    bool full() const { return entries_ >= entry_limit || bytes_ >= byte_limit; }

private:
    struct Dentry {
        Dentry* parent = nullptr;
        std::string name;
        std::shared_ptr<TreeNode> node;
        Dentry* first_child = nullptr;
        Dentry* last_child = nullptr;
        Dentry* next_sibling = nullptr;
    };
    struct Key {
        const Dentry* parent;
        std::string_view name;
        bool operator==(const Key& other) const { return parent == other.parent && name == other.name; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };

    Dentry* child(const Dentry* parent, std::string_view name) const;
    std::string walk_folders(const std::vector<std::string_view>& parts, const Dentry** parent) const;
    Dentry* make_folders(const std::vector<std::string_view>& parts);
    Dentry* make(Dentry* parent, std::string_view name, std::shared_ptr<TreeNode> node);
    std::string place(const std::vector<std::string_view>& parts, std::shared_ptr<TreeNode> node);
    const Dentry* lookup(const std::string& path, std::string* resolved) const;
    static std::string path_of(const Dentry* dentry);

    Dentry root_;
    std::deque<Dentry> dentries_;   // every dentry but the root, never moved
    std::unordered_map<Key, Dentry*, KeyHash> children_;
    TreeNode* last_ = nullptr;
    size_t entries_ = 0;
    size_t bytes_ = 0;
};

}  // namespace wslimage

// SPDX-License-Identifier: MIT
#include "tree_index.h"

#include "member_name.h"

#include <archive_entry.h>

namespace wslimage {

namespace {

// Keeps a root file system's tree in memory as its archive members arrive, and answers path
// lookups on it. Names and contents are separate: a Dentry is one name in one folder, a TreeNode
// is what it stands for, and hard links are several dentries sharing one node. add and
// add_hard_link check the path with walk_folders, then place creates missing folders and puts the
// node in. Functions that change the tree return "" or the reason for refusing. find takes a path
// literally, while resolve and names_in follow symbolic links through lookup.
std::string joined(const std::vector<std::string_view>& parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
    }
    return path.empty() ? "/" : path;
}

std::shared_ptr<TreeNode> implied_folder()
{
    auto node = std::make_shared<TreeNode>();
    node->type = AE_IFDIR;
    node->mode = 0755;
    // Marks a folder that exists only because a path runs through it. An entry for the folder
    // itself replaces this node in place.
    node->implied = true;
    return node;
}

}  // namespace

size_t TreeIndex::KeyHash::operator()(const Key& key) const
{
    return std::hash<std::string_view>()(key.name) ^ (std::hash<const void*>()(key.parent) * 31);
}

TreeIndex::TreeIndex()
{
    // The root is in neither dentries_ nor children_, so child() never finds it and callers treat
    // an empty list of components separately. It has a node from the start, so every walk can
    // begin there.
    root_.node = implied_folder();
}

TreeIndex::Dentry* TreeIndex::child(const Dentry* parent, std::string_view name) const
{
    auto it = children_.find(Key{parent, name});
    return it == children_.end() ? nullptr : it->second;
}

// Checks every folder on the way to the last component, but not the last one itself. Returning ""
// with a null *parent means that a folder is missing, which blocks nothing since it can still be
// made. On a refusal *parent is left untouched.
std::string TreeIndex::walk_folders(const std::vector<std::string_view>& parts, const Dentry** parent) const
{
    for (std::string_view part : parts) {
        if (part.size() > component_limit) {
            return "a name in it is longer than " + std::to_string(component_limit) + " bytes";
        }
    }
    const Dentry* at = &root_;
    for (size_t i = 0; i + 1 < parts.size() && at; ++i) {
        at = child(at, parts[i]);
        if (at && at->node->type == AE_IFLNK) {
            return joined(parts, i + 1) + " is a symbolic link, which extraction does not follow";
        }
        if (at && at->node->type != AE_IFDIR) {
            return joined(parts, i + 1) + " is not a folder";
        }
    }
    *parent = at;
    return "";
}

// The caller must know that the name is not yet in the folder. Siblings are linked in order of
// arrival, which is the order that names_in and visit give.
TreeIndex::Dentry* TreeIndex::make(Dentry* parent, std::string_view name, std::shared_ptr<TreeNode> node)
{
    Dentry& d = dentries_.emplace_back();
    d.parent = parent;
    d.name = name;
    d.node = std::move(node);
    (parent->last_child ? parent->last_child->next_sibling : parent->first_child) = &d;
    parent->last_child = &d;
    // The key views the dentry's own copy of the name, and parents and siblings are raw pointers,
    // so a dentry must not move or change its name once it is made.
    children_.emplace(Key{parent, d.name}, &d);
    ++entries_;
    bytes_ += d.name.size();
    return &d;
}

// Run only after walk_folders has passed the same parts: it does not look at types and would hang
// children under a file or link.
TreeIndex::Dentry* TreeIndex::make_folders(const std::vector<std::string_view>& parts)
{
    Dentry* at = &root_;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Dentry* next = child(at, parts[i]);
        at = next ? next : make(at, parts[i], implied_folder());
    }
    return at;
}

std::string TreeIndex::place(const std::vector<std::string_view>& parts, std::shared_ptr<TreeNode> node)
{
    const Dentry* checked = nullptr;
    std::string why = walk_folders(parts, &checked);
    if (!why.empty()) {
        return why;
    }
    if (parts.empty()) {
        if (node->type != AE_IFDIR) {
            return "the root of the tree can only be a folder";
        }
        // Taken before the move, which leaves node empty.
        last_ = node.get();
        root_.node = std::move(node);
        return "";
    }
    Dentry* parent = make_folders(parts);
    Dentry* existing = child(parent, parts.back());
    if (!existing) {
        last_ = node.get();
        make(parent, parts.back(), std::move(node));
        return "";
    }
    // A refusal here leaves the tree as it was: the name exists, so its folders did too and
    // make_folders added none. An empty folder may be replaced by anything.
    if (existing->node->type == AE_IFDIR && node->type != AE_IFDIR && existing->first_child) {
        return "it would replace a folder that is not empty";
    }
    // A folder given again keeps what is in it, with the later entry's owner and mode.
    last_ = node.get();
    // The pointer is exchanged, not the contents of the old node, so other hard links to that node
    // keep what they had.
    existing->node = std::move(node);
    return "";
}

std::string TreeIndex::add(const std::string& path, TreeNode node)
{
    if (node.type == AE_IFLNK && node.target.size() >= path_limit) {
        return "its link target is longer than " + std::to_string(path_limit - 1) + " bytes";
    }
    bytes_ += node.target.size();
    return place(path_components(path), std::make_shared<TreeNode>(std::move(node)));
}

std::string TreeIndex::add_hard_link(const std::string& path, const std::string& target)
{
    const std::vector<std::string_view> target_parts = path_components(target);
    const Dentry* folder = nullptr;
    const std::string why = walk_folders(target_parts, &folder);
    if (!why.empty()) {
        return "it links to " + target + ", but " + why;
    }
    // folder is null when a folder on the way to the target is missing. A target that is itself a
    // symbolic link is accepted, and the link then shares that link's node.
    const Dentry* linked = target_parts.empty() ? &root_ : folder ? child(folder, target_parts.back()) : nullptr;
    if (!linked) {
        return "it links to " + target + ", which no earlier member made";
    }
    if (linked->node->type == AE_IFDIR) {
        return "it links to the folder " + target;
    }
    const std::vector<std::string_view> parts = path_components(path);
    const Dentry* parent = nullptr;
    // Compares names, not nodes: linking /a to /a is refused, but /a may be linked again to
    // another name of its own node. Faults in the path itself are left for place to report.
    if (walk_folders(parts, &parent).empty() && parent && !parts.empty() && child(parent, parts.back()) == linked) {
        return "it links to itself";
    }
    return place(parts, linked->node);
}

std::string TreeIndex::blocked(const std::string& path) const
{
    const Dentry* parent = nullptr;
    return walk_folders(path_components(path), &parent);
}

const TreeNode* TreeIndex::find(const std::string& path) const
{
    const Dentry* at = &root_;
    for (std::string_view part : path_components(path)) {
        // A symbolic link is no folder, so a path through one gives null, while a link as the last
        // component is returned itself.
        at = at->node->type == AE_IFDIR ? child(at, part) : nullptr;
        if (!at) {
            return nullptr;
        }
    }
    return at->node.get();
}

// The kernel's walk: each component looked up once in the folder reached,
// each link's target walked in its place, so the work is linear in the
// bytes of PATH and of the targets met.
const TreeIndex::Dentry* TreeIndex::lookup(const std::string& path, std::string* resolved) const
{
    if (path.size() > path_limit) {
        return nullptr;
    }
    // A stack of what is left to walk, the innermost link target on top. With /bin linking to
    // usr/bin, "/bin/sh" leaves "/sh" pending, walks "usr/bin" above it, and then finds sh in
    // /usr/bin.
    std::vector<std::string_view> pending = {path};
    const Dentry* at = &root_;
    int links = 0;
    while (!pending.empty()) {
        std::string_view rest = pending.back();
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            pending.pop_back();
            continue;
        }
        const size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view part = rest.substr(0, end);
        pending.back() = rest.substr(end);
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (at->node->type != AE_IFDIR) {
                return nullptr;
            }
            // Goes to the real parent of the folder reached, not back in the text: with that same
            // link, "/bin/.." is /usr. At the root it stays there.
            at = at->parent ? at->parent : at;
            continue;
        }
        const Dentry* next = at->node->type == AE_IFDIR ? child(at, part) : nullptr;
        if (!next) {
            return nullptr;
        }
        if (next->node->type == AE_IFLNK) {
            const std::string& target = next->node->target;
            // The count covers the whole walk, so links that lead back to each other end in null
            // instead of looping.
            if (++links > link_limit || target.empty()) {
                return nullptr;
            }
            // at has not moved onto the link, so a relative target starts from the folder that
            // holds it; an absolute one starts from the root.
            if (target.front() == '/') {
                at = &root_;
            }
            pending.push_back(target);
            continue;
        }
        at = next;
    }
    if (resolved) {
        *resolved = path_of(at);
    }
    return at;
}

std::string TreeIndex::path_of(const Dentry* dentry)
{
    std::vector<std::string_view> parts;
    // Only the root has no parent, so it adds no name and by itself gives "/".
    for (; dentry->parent; dentry = dentry->parent) {
        parts.push_back(dentry->name);
    }
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        path += '/';
        path += *it;
    }
    return path.empty() ? "/" : path;
}

const TreeNode* TreeIndex::resolve(const std::string& path, std::string* resolved) const
{
    const Dentry* at = lookup(path, resolved);
    return at ? at->node.get() : nullptr;
}

// Follows links to reach the folder. A missing path and a path to something other than a folder
// give an empty list, just as an empty folder does.
std::vector<std::string> TreeIndex::names_in(const std::string& path) const
{
    std::vector<std::string> names;
    const Dentry* at = lookup(path, nullptr);
    if (at && at->node->type == AE_IFDIR) {
        for (const Dentry* c = at->first_child; c; c = c->next_sibling) {
            names.push_back(c->name);
        }
    }
    return names;
}

// Visits a folder before its contents and keeps its own stack, so a deep tree cannot exhaust the
// call stack. A node with several hard links is visited once for each name.
void TreeIndex::visit(const std::function<void(const std::string& path, const TreeNode& node)>& visit) const
{
    std::vector<std::pair<const Dentry*, std::string>> stack = {{&root_, "/"}};
    while (!stack.empty()) {
        auto [at, path] = std::move(stack.back());
        stack.pop_back();
        visit(path, *at->node);
        std::vector<std::pair<const Dentry*, std::string>> below;
        for (const Dentry* c = at->first_child; c; c = c->next_sibling) {
            below.emplace_back(c, (at == &root_ ? "/" : path + "/") + c->name);
        }
        // Pushed in reverse, so that the first child is on top and is visited next, with all below
        // it, before its siblings.
        stack.insert(stack.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
}

}  // namespace wslimage

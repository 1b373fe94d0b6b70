// SPDX-License-Identifier: MIT
#include "tree_index.h"

#include "member_name.h"

#include <archive_entry.h>
#include <deque>

namespace wslimage {

namespace {
// As many links as the kernel follows in one lookup.
constexpr int link_limit = 40;

// Puts the components of PATH, in order, ahead of what is queued, so a link's target is walked
// before the rest of the lookup. ".." stays in, because resolve must apply it after links are
// followed.
void push_components(std::deque<std::string>& queue, const std::string& path)
{
    std::deque<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    queue.insert(queue.begin(), parts.begin(), parts.end());
}
}  // namespace

void TreeIndex::add(const std::string& path, TreeNode node)
{
    nodes_[path] = std::move(node);
}

const TreeNode* TreeIndex::find(const std::string& path) const
{
    auto it = nodes_.find(path);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Walks one component at a time: with /bin linking to usr/bin, "/bin/sh" becomes the queue usr,
// bin, sh and ends at /usr/bin/sh.
const TreeNode* TreeIndex::resolve(const std::string& path, std::string* resolved) const
{
    std::deque<std::string> queue;
    push_components(queue, path);
    std::string current = "/";
    int links = 0;
    while (!queue.empty()) {
        std::string part = queue.front();
        queue.pop_front();
        if (part == "..") {
            current = parent_path(current);
            continue;
        }
        std::string next = current == "/" ? "/" + part : current + "/" + part;
        const TreeNode* node = find(next);
        if (node && node->type == AE_IFLNK) {
            // The 41st link ends the lookup, which stops a loop; *resolved is then left untouched.
            if (++links > link_limit) {
                return nullptr;
            }
            push_components(queue, node->target);
            // A relative target continues from current, which is still the link's own folder.
            if (!node->target.empty() && node->target.front() == '/') {
                current = "/";
            }
            continue;
        }
        current = next;
    }
    const TreeNode* node = find(current);
    // A hard link's target is already a tree path, so one direct lookup replaces another walk.
    if (node && node->type == 0) {
        current = node->target;
        node = find(current);
    }
    if (resolved) {
        *resolved = current;
    }
    return node;
}

}  // namespace wslimage

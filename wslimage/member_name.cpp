// SPDX-License-Identifier: MIT
#include "member_name.h"

#include <vector>

namespace wslimage {

namespace {

// The components of PATH between slashes, without empty ones and ".".
std::vector<std::string_view> components(std::string_view path)
{
    // The parts are views into PATH, so its characters must outlive them.
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts)
{
    // With no components, as for "." or "/", the loop below would give an empty string instead of
    // the root.
    if (parts.empty()) {
        return "/";
    }
    std::string path;
    for (std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

}  // namespace

std::optional<std::string> tree_path(std::string_view name)
{
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string_view> parts = components(name);
    for (std::string_view part : parts) {
        // One ".." refuses the whole name, even "a/../b", which would stay inside the tree.
        if (part == "..") {
            return std::nullopt;
        }
    }
    return joined(parts);
}

std::string normal_path(std::string_view path)
{
    std::vector<std::string_view> kept;
    for (std::string_view part : components(path)) {
        if (part == "..") {
            // "/usr/lib/../bin" drops lib and gives "/usr/bin"; at the root there is nothing to
            // drop, so "/../etc" gives "/etc".
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else {
            kept.push_back(part);
        }
    }
    return joined(kept);
}

std::string parent_path(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // A slash at 0 belongs to the root itself, and cutting before it would leave an empty string.
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

}  // namespace wslimage

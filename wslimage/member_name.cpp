// SPDX-License-Identifier: MIT
#include "member_name.h"

namespace wslimage {

// Splits member names into components and rebuilds them as absolute paths inside the tree,
// refusing those that could lead out of it.
std::vector<std::string_view> path_components(std::string_view path)
{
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

std::optional<std::string> tree_path(std::string_view name)
{
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    std::string path;
    for (std::string_view part : path_components(name)) {
        // Refused wherever it stands, even in "a/../b", which would stay inside: nothing here
        // works out where ".." leads.
        if (part == "..") {
            return std::nullopt;
        }
        path += '/';
        path += part;
    }
    return path.empty() ? "/" : path;
}

}  // namespace wslimage

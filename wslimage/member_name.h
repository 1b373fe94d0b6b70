// SPDX-License-Identifier: MIT
// Names of the members of a root file system's archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wslimage {

// The longest path that the kernel takes in one lookup, and the longest
// name of one component.
inline constexpr size_t path_limit = 4096;
inline constexpr size_t component_limit = 255;

// The components of PATH between slashes, without empty ones and "."; ".."
// is kept.  The views point into PATH.
std::vector<std::string_view> path_components(std::string_view path);

// The absolute path inside the tree that member NAME stands for: "./etc/"
// and "etc" give "/etc", "." gives "/".  Empty when NAME is absolute, empty,
// or holds a ".." component, which would reach outside the tree.
std::optional<std::string> tree_path(std::string_view name);

}  // namespace wslimage

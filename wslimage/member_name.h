// SPDX-License-Identifier: MIT
// Names of the members of a root file system's archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wslimage {

// The absolute path inside the tree that member NAME stands for: "./etc/"
// and "etc" give "/etc", "." gives "/".  Empty when NAME is absolute, empty,
// or holds a ".." component, which would reach outside the tree.
std::optional<std::string> tree_path(std::string_view name);

// PATH with "." and empty components dropped and ".." taken against what
// comes before, never above "/"; PATH is absolute.
std::string normal_path(std::string_view path);

// The folder that holds absolute PATH ("/" for "/etc").
std::string parent_path(std::string_view path);

}  // namespace wslimage

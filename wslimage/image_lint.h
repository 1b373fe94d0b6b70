// SPDX-License-Identifier: MIT
// Checks a .wsl image against the rules that WSL publishes for the images
// of its distribution list (README.md lists them), in one pass over it.
#pragma once

#include <string>
#include <vector>

namespace wslimage {

struct Finding {
    bool error;          // false: a warning
    std::string text;    // one line
};

// The findings for the image at PATH, errors and warnings in the order
// found; an image that cannot be read gives one error.
std::vector<Finding> lint_image(const std::string& path);

}  // namespace wslimage

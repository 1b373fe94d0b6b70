// SPDX-License-Identifier: MIT
// Checks a .wsl image as its two readers judge it, WSL and the check that
// WSL's maintainers run on the images of its list, and against the rules of
// WSL's reviewers (README.md lists them all).  Each finding's text ends by
// saying who objects.
#pragma once

#include <string>
#include <vector>

namespace wslimage {

struct Finding {
    bool error;          // false: a warning
    std::string text;    // one line, ending in who objects, in parentheses
};

// The findings for the image at PATH, errors and warnings in the order
// found; an image that cannot be read gives one error.
std::vector<Finding> lint_image(const std::string& path);

}  // namespace wslimage

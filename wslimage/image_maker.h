// SPDX-License-Identifier: MIT
// Makes the .wsl image of a distribution: its root file system streamed
// once from install.tar.gz into a gzip-compressed tar, every entry kept as
// it was (times clamped to the source date), /etc/resolv.conf left out, and
// the files of image_additions.h added at the end.
#pragma once

#include "image_additions.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace wslimage {

// A refusal or failure, in one line that says what and where.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct MakeRequest {
    std::string rootfs;       // the distribution's tree, a gzip-compressed tar
    std::string output_dir;   // where the image goes
    std::string icon;         // the shortcut's icon, an .ico of at most 1 MiB
    Identity identity;
    int64_t source_date = 0;  // no time in the image is later than this
};

// Makes OUTPUT_DIR/NAME-VERSION-CPU.wsl and returns its path, the CPU read
// from the tree's /bin/sh.  Throws ImageError and leaves no file behind
// when the input is bad or the image cannot be written.
std::string make_image(const MakeRequest& request);

}  // namespace wslimage

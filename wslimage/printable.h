// SPDX-License-Identifier: MIT
// Text from an archive or a command line made safe to print on one line.
#pragma once

#include <string>
#include <string_view>

namespace wslimage {

// TEXT with each control character written as an escape: \n, \r, \t, and
// \xHH for the other C0 bytes, DEL and any byte that is not part of valid
// UTF-8; \u0080 to \u009f for the C1 controls.  Other characters, backslash
// included, stay as they are, so that escaping twice changes nothing and
// the programs can escape every line once, where they print it.
std::string printable(std::string_view text);

// Whether TEXT is valid UTF-8 with no control character, which printable()
// gives back unchanged.
bool plain_text(std::string_view text);

}  // namespace wslimage

// SPDX-License-Identifier: MIT
// The identity that an app package declares, and the rules that the
// format's manifest schema sets for it.
#pragma once

#include <string>

namespace apppackage {

struct PackageIdentity {
    std::string name;                    // Identity/@Name: the registration name
    std::string version;                 // one to four dot-separated numbers
    std::string publisher;               // Identity/@Publisher: the certificate subject
    std::string display_name;            // Properties/DisplayName: the title, UTF-8
    std::string publisher_display_name;  // Properties/PublisherDisplayName: the company, UTF-8
};

// The reason IDENTITY breaks a rule of the format, naming the setting, or ""
// when it keeps them all.
std::string identity_refusal(const PackageIdentity& identity);

// VERSION, which identity_refusal has passed, as four numbers: "15.5" gives
// "15.5.0.0".
std::string padded_version(const std::string& version);

}  // namespace apppackage

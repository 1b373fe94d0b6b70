// SPDX-License-Identifier: MIT
// The second identity that tests/launcher/CMakeLists.txt builds an Orvane.exe
// with, written out here code unit by code unit, as the launcher must carry
// it: the test's own statement of what the configured values become.
#pragma once

#include "tests/launcher/launcher_harness.h"

namespace harness {

inline const identity& second_identity() {
    static const std::u16string company = u"Forvik Syst\u00e8mes \"\U0001D516A\"";
    static const identity values = {
        SECOND_IDENTITY_EXE,
        u"Forvik-Lab_2.3",
        u"Tarvolin 16 \u2014 \u00c9dition sp\u00e9ciale",
        u"/opt/forvik/bin/first-run --set-up-user",
        u"Orvane: installs and launches the Tarvolin 16 \u2014 \u00c9dition sp\u00e9ciale "
        u"distribution under WSL",
        u"2.3.4.5",
        {2, 3, 4, 5},
        company,
        license_copyright_years() + company,
        SECOND_IDENTITY_ICON,
    };
    return values;
}

}  // namespace harness

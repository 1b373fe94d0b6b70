# SPDX-License-Identifier: MIT
# cmake -DTEMPLATE=file -P TemplateLicence.cmake
# Gives a template that xgettext or po4a wrote the project's licence line
# first, in place of their "same license as the ... package", which names
# no licence.
file(READ "${TEMPLATE}" text)
string(REGEX REPLACE "\n# This file is distributed under the same license as [^\n]*\n" "\n" text "${text}")
if(NOT text MATCHES "^# SPDX-License-Identifier: MIT\n")
    string(PREPEND text "# SPDX-License-Identifier: MIT\n")
endif()
file(WRITE "${TEMPLATE}" "${text}")

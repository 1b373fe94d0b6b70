# SPDX-License-Identifier: MIT
# cmake -DSOURCE=file -DRELATIVE=name -DOUTPUT=file -P ExtractQuotationMarks.cmake
# The two quotation-mark ids reach dcgettext through variables, where
# xgettext cannot see them: find their literals in the quoting engine and
# write them, with guidance for translators, as a template that the main
# extraction takes in.
file(READ "${SOURCE}" text)
foreach(id "`" "'")
    string(FIND "${text}" "\"${id}\"" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${RELATIVE} no longer holds the quotation-mark id \"${id}\"; "
            "update cmake/ExtractQuotationMarks.cmake to where the ids are now.")
    endif()
endforeach()
file(WRITE "${OUTPUT}" [=[
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#. TRANSLATORS: the opening quotation mark put before a quoted word in a
#. diagnostic, for example U+201E for German or U+00AB and a no-break space
#. for French.  Leave it untranslated to get U+2018 in UTF-8 locales.
#: ]=] "${RELATIVE}" [=[

msgid "`"
msgstr ""

#. TRANSLATORS: the closing quotation mark put after a quoted word, for
#. example U+201C for German or a no-break space and U+00BB for French.
#. Leave it untranslated to get U+2019 in UTF-8 locales.
#: ]=] "${RELATIVE}" [=[

msgid "'"
msgstr ""
]=])

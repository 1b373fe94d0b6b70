// SPDX-License-Identifier: MIT
// The quoting engine and the locale helpers it uses.  One pass over the
// text, no allocation; everything locale-dependent is read afresh per call.
#include "support/quote_engine.h"

#include <ctype.h>
#include <errno.h>
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

// Message ids of the two marks.  dcgettext hands back these very pointers
// when the catalogue has no translation.
static const char OPENING_MARK_ID[] = "`";
static const char CLOSING_MARK_ID[] = "'";

static const size_t LENGTH_UNKNOWN = SIZE_MAX;

// Output position of one render_quoted call and where its bytes go.
struct render_output {
    char* buffer;
    size_t size;
    size_t count;  // bytes rendered so far, stored or not
};

// Stores B if it still fits; counts it in every case.
static inline void store_byte(render_output* out, char b) {
    if (out->count < out->size)
        out->buffer[out->count] = b;
    out->count++;
}

static void store_string(render_output* out, const char* s) {
    for (; *s != '\0'; s++)
        store_byte(out, *s);
}

static void store_octal(render_output* out, unsigned char b) {
    store_byte(out, '\\');
    store_byte(out, (char)('0' + b / 64));
    store_byte(out, (char)('0' + (b / 8) % 8));
    store_byte(out, (char)('0' + b % 8));
}

// Case-insensitive in ASCII only: codeset names are ASCII, whatever the locale.
static bool ascii_case_equal(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca = (unsigned char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = (unsigned char)(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

const char* current_codeset(void) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0')
        return "ASCII";
    return codeset;
}

const char* locale_quote_mark(const char* message_id) {
    const char* codeset = current_codeset();
    bool opening = message_id[0] == '`';
    if (ascii_case_equal(codeset, "UTF-8"))
        return opening ? "\xE2\x80\x98" : "\xE2\x80\x99";
    // Only the letters fold; the digits must be exactly 18030.
    if (ascii_case_equal(codeset, "GB18030"))
        return opening ? "\xA1\xAE" : "\xA1\xAF";
    return "'";
}

int copy_locale_name(int category, char* buffer, size_t size) {
    const char* name = setlocale(category, nullptr);
    if (name == nullptr) {
        if (size != 0)
            buffer[0] = '\0';
        return EINVAL;
    }
    size_t length = strlen(name);
    if (length < size) {
        memcpy(buffer, name, length + 1);
        return 0;
    }
    if (size != 0) {
        memcpy(buffer, name, size - 1);
        buffer[size - 1] = '\0';
    }
    return ERANGE;
}

bool locale_is_specific(int category) {
    char name[LOCALE_NAME_BUFFER_SIZE];
    if (copy_locale_name(category, name, sizeof name) != 0)
        return false;
    return strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0;
}

// decode_multibyte_char, with the answer of locale_is_specific(LC_CTYPE)
// kept in *SPECIFIC (-1 until asked), so a run of invalid bytes asks once.
static size_t decode_char(wchar_t* wide_out, const char* bytes, size_t available,
                          mbstate_t* state, int* specific) {
    wchar_t local;
    if (wide_out == nullptr)
        wide_out = &local;
    size_t r = mbrtowc(wide_out, bytes, available, state);
    if ((r == (size_t)-1 || r == (size_t)-2) && available != 0) {
        if (*specific < 0)
            *specific = locale_is_specific(LC_CTYPE);
        if (!*specific) {
            *wide_out = (wchar_t)(unsigned char)bytes[0];
            return 1;
        }
    }
    return r;
}

size_t decode_multibyte_char(wchar_t* wide_out, const char* bytes, size_t available,
                             mbstate_t* state) {
    int specific = -1;
    return decode_char(wide_out, bytes, available, state, &specific);
}

// The catalogue's translation of ID, or the codeset's fallback mark.
static const char* quote_mark(const char* id) {
    const char* mark = dcgettext(nullptr, id, LC_MESSAGES);
    return mark == id ? locale_quote_mark(id) : mark;
}

size_t render_quoted(char* buffer, size_t size, const char* text) {
    const bool single_byte = MB_CUR_MAX == 1;
    const char* opening = quote_mark(OPENING_MARK_ID);
    const char* closing = quote_mark(CLOSING_MARK_ID);
    render_output out = {buffer, size, 0};

    store_string(&out, opening);
    const size_t closing_length = strlen(closing);
    size_t length = LENGTH_UNKNOWN;
    // The LC_CTYPE name cannot change during the call.
    int ctype_specific = -1;

    size_t i = 0;
    while (text[i] != '\0') {
        // A mark of several bytes must not be compared past the text's end.
        if (closing_length > 1 && length == LENGTH_UNKNOWN)
            length = strlen(text);
        // The first byte decides most positions without a call.  An empty
        // mark (a catalogue can hold one) begins nowhere: escaping every
        // byte would turn "a" into the bell escape.
        bool begins_closing = text[i] == closing[0] &&
                              (closing_length == 1 ||
                               (i + closing_length <= length &&
                                memcmp(text + i + 1, closing + 1, closing_length - 1) == 0));

        unsigned char b = (unsigned char)text[i];
        if (b >= 7 && b <= 13) {
            store_byte(&out, '\\');
            store_byte(&out, "abtnvfr"[b - 7]);
            i++;
            continue;
        }
        if (b == '\\') {
            store_byte(&out, '\\');
            store_byte(&out, '\\');
            i++;
            continue;
        }
        if (b < 32 || b == '@' || b >= 127) {
            size_t m;
            bool printable;
            if (single_byte) {
                m = 1;
                printable = isprint(b) != 0;
            } else {
                m = 0;
                printable = true;
                mbstate_t state;
                memset(&state, 0, sizeof state);
                if (length == LENGTH_UNKNOWN)
                    length = strlen(text);
                for (;;) {
                    wchar_t wide;
                    size_t r = decode_char(&wide, text + i + m, length - (i + m), &state,
                                           &ctype_specific);
                    if (r == 0)
                        break;
                    if (r == (size_t)-1) {
                        printable = false;
                        break;
                    }
                    if (r == (size_t)-2) {
                        printable = false;
                        while (i + m < length && text[i + m] != '\0')
                            m++;
                        break;
                    }
                    if (!iswprint((wint_t)wide))
                        printable = false;
                    m += r;
                    if (mbsinit(&state))
                        break;
                }
            }
            if (m > 1 || !printable) {
                size_t run = m > 1 ? m : 1;
                if (!printable) {
                    for (size_t k = 0; k < run; k++)
                        store_octal(&out, (unsigned char)text[i + k]);
                } else {
                    if (begins_closing)
                        store_byte(&out, '\\');
                    for (size_t k = 0; k < run; k++)
                        store_byte(&out, text[i + k]);
                }
                i += run;
                continue;
            }
        }
        if (begins_closing)
            store_byte(&out, '\\');
        store_byte(&out, (char)b);
        i++;
    }

    store_string(&out, closing);
    if (out.count < out.size)
        out.buffer[out.count] = '\0';
    return out.count;
}

// SPDX-License-Identifier: MIT
// The quoting engine and the locale helpers it uses.  One pass over the
// text, no allocation; everything locale-dependent is read afresh per call.
#include "support/quote_engine.h"
#include "support/quote_engine_internals.h"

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

const char* opening_quote_mark(void) {
    return quote_mark(OPENING_MARK_ID);
}

const char* closing_quote_mark(void) {
    return quote_mark(CLOSING_MARK_ID);
}

// One render_quoted call: where the bytes go, the text and what is known of
// it, and the locale's facts, read once.
struct render_call {
    render_output out;
    const char* text;
    size_t length;          // the text's, LENGTH_UNKNOWN until needed
    const char* closing;
    size_t closing_length;  // 0 for an empty mark
    bool single_byte;       // MB_CUR_MAX is 1
    int ctype_specific;     // locale_is_specific(LC_CTYPE), -1 until asked
};

static size_t text_length(render_call* c) {
    if (c->length == LENGTH_UNKNOWN)
        c->length = strlen(c->text);
    return c->length;
}

// Whether the closing mark begins at position I of the text.  An empty mark
// (a catalogue can hold one) begins nowhere: escaping every byte would turn
// "a" into the bell escape.
static bool begins_closing_mark(render_call* c, size_t i) {
    // A mark of several bytes must not be compared past the text's end.
    if (c->closing_length > 1)
        text_length(c);
    // The first byte decides most positions without a call.
    return c->text[i] == c->closing[0] &&
           (c->closing_length == 1 ||
            (i + c->closing_length <= c->length &&
             memcmp(c->text + i + 1, c->closing + 1, c->closing_length - 1) == 0));
}

// Bytes whose class the locale decides: controls without a letter escape,
// DEL, the bytes above ASCII, and the at sign.  The C standard long left the
// at sign out of its basic character set, so an encoding need not hold it as
// a character of its own; in every ASCII-based locale it is printable and is
// stored as itself.
static inline bool classified_by_locale(unsigned char b) {
    return b < 32 || b == '@' || b >= 127;
}

// The character at position I as the locale sees it.
struct character_extent {
    size_t length;   // bytes; 0 when the decoder stopped at once
    bool printable;  // false for an invalid or cut-short sequence too
};

static character_extent measure_character(render_call* c, size_t i) {
    if (c->single_byte)
        return {1, isprint((unsigned char)c->text[i]) != 0};
    const size_t length = text_length(c);
    character_extent e = {0, true};
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (;;) {
        wchar_t wide;
        size_t r = decode_char(&wide, c->text + i + e.length, length - (i + e.length), &state,
                               &c->ctype_specific);
        if (r == 0)
            return e;
        if (r == (size_t)-1) {
            e.printable = false;
            return e;
        }
        if (r == (size_t)-2) {
            // Cut short by the text's end: the rest of the text is the sequence.
            e.printable = false;
            while (i + e.length < length && c->text[i + e.length] != '\0')
                e.length++;
            return e;
        }
        if (!iswprint((wint_t)wide))
            e.printable = false;
        e.length += r;
        if (mbsinit(&state))
            return e;
    }
}

// Stores the sequence E at position I: in octal escapes when it is not
// printable, else as it is, after a backslash when the closing mark begins
// there.  Returns its length, at least 1.
static size_t render_sequence(render_call* c, size_t i, character_extent e, bool begins_closing) {
    const size_t run = e.length > 1 ? e.length : 1;
    if (!e.printable) {
        for (size_t k = 0; k < run; k++)
            store_octal(&c->out, (unsigned char)c->text[i + k]);
    } else {
        if (begins_closing)
            store_byte(&c->out, '\\');
        for (size_t k = 0; k < run; k++)
            store_byte(&c->out, c->text[i + k]);
    }
    return run;
}

// Renders the character at position I of the text; returns its length.
static size_t render_character(render_call* c, size_t i) {
    render_output* out = &c->out;
    const bool begins_closing = begins_closing_mark(c, i);
    const unsigned char b = (unsigned char)c->text[i];
    if (b >= '\a' && b <= '\r') {
        store_byte(out, '\\');
        store_byte(out, "abtnvfr"[b - '\a']);
        return 1;
    }
    if (b == '\\') {
        store_byte(out, '\\');
        store_byte(out, '\\');
        return 1;
    }
    if (classified_by_locale(b)) {
        character_extent e = measure_character(c, i);
        // One printable byte is stored like plain ASCII.
        if (e.length > 1 || !e.printable)
            return render_sequence(c, i, e, begins_closing);
    }
    if (begins_closing)
        store_byte(out, '\\');
    store_byte(out, (char)b);
    return 1;
}

size_t render_quoted(char* buffer, size_t size, const char* text) {
    const bool single_byte = MB_CUR_MAX == 1;
    const char* opening = opening_quote_mark();
    const char* closing = closing_quote_mark();
    render_call c = {{buffer, size, 0}, text, LENGTH_UNKNOWN, closing, strlen(closing),
                     single_byte, -1};
    store_string(&c.out, opening);
    for (size_t i = 0; text[i] != '\0';)
        i += render_character(&c, i);
    store_string(&c.out, closing);
    if (c.out.count < c.out.size)
        c.out.buffer[c.out.count] = '\0';
    return c.out.count;
}

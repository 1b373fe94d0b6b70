// SPDX-License-Identifier: MIT
// Fuzzer for render_quoted.  The first input byte picks the locale (C,
// C.UTF-8, GB18030 when LOCPATH provides it, or C.UTF-8 with the marks
// translated by the test catalogue in QUOTE_TEST_CATALOGUE); the rest, up to
// its first NUL, is the text.  Checked for every input: the result is the same for
// every buffer size, the bytes written are a prefix of the full rendering
// with the NUL only where it fits, nothing is written past the size (the
// buffers are exact heap blocks, so ASan sees an overrun), the rendering
// decodes back to the text with the closing mark only at its end, and
// everything in it is printable.
#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "support/quote_engine.h"
#include "support/quote_engine_internals.h"
#include "fuzz/fuzz_check.h"

static const char* const LOCALES[] = {"C", "C.UTF-8", "zh_CN.GB18030", "C.UTF-8"};
static const int LOCALE_COUNT = 4;
static const int TRANSLATED = 3;

static void select_locale(int which) {
    static int current = -1;
    if (which == current)
        return;
    if (setlocale(LC_ALL, LOCALES[which]) == nullptr)
        CHECK(setlocale(LC_ALL, "C.UTF-8") != nullptr);
    const char* catalogue = getenv("QUOTE_TEST_CATALOGUE");
    if (which == TRANSLATED && catalogue != nullptr) {
        textdomain("quillbox");
        bindtextdomain("quillbox", catalogue);
    } else {
        textdomain("render-quoted-fuzzer-untranslated");
    }
    current = which;
}

static void check_size(const char* text, const char* full, size_t n, size_t size) {
    char* buffer = size != 0 ? (char*)malloc(size) : nullptr;
    if (size != 0)
        memset(buffer, 0xA5, size);
    CHECK(render_quoted(buffer, size, text) == n);
    size_t written = n < size ? n : size;
    CHECK(written == 0 || memcmp(buffer, full, written) == 0);
    if (n < size) {
        CHECK(buffer[n] == '\0');
        for (size_t k = n + 1; k < size; k++)
            CHECK((unsigned char)buffer[k] == 0xA5);
    }
    free(buffer);
}

// Bytes of the character at S (at most AVAILABLE): raw multibyte characters
// are read whole, since their trail bytes may look like a backslash.
static size_t character_length(const char* s, size_t available) {
    if (MB_CUR_MAX == 1)
        return 1;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t r = mbrtowc(nullptr, s, available, &state);
    return r == 0 || r > available ? 1 : r;
}

// Undoes the escapes, reading the rendering character by character as its
// reader would; the marks must frame it.
static void check_decodes_to_text(const char* text, const char* full, size_t n) {
    const char* opening = opening_quote_mark();
    const char* closing = closing_quote_mark();
    size_t open_length = strlen(opening), close_length = strlen(closing);
    CHECK(n >= open_length + close_length);
    CHECK(memcmp(full, opening, open_length) == 0);
    CHECK(memcmp(full + n - close_length, closing, close_length) == 0);
    const size_t end = n - close_length;
    size_t t = 0;
    for (size_t i = open_length; i < end;) {
        size_t length = character_length(full + i, end - i);
        if (length == 1 && full[i] == '\\') {
            CHECK(i + 1 < end);
            i++;
            unsigned char c = (unsigned char)full[i];
            const char* letter = c != '\0' ? strchr("abtnvfr", c) : nullptr;
            if (letter != nullptr) {
                CHECK(text[t] == 7 + (letter - "abtnvfr"));
                t++;
                i++;
                continue;
            }
            if (c >= '0' && c <= '3') {
                CHECK(i + 2 < end);
                unsigned char d1 = (unsigned char)full[i + 1], d2 = (unsigned char)full[i + 2];
                CHECK(d1 >= '0' && d1 <= '7' && d2 >= '0' && d2 <= '7');
                CHECK((unsigned char)text[t] == (c - '0') * 64 + (d1 - '0') * 8 + (d2 - '0'));
                t++;
                i += 3;
                continue;
            }
            // Any other escaped character stands for itself.
            length = character_length(full + i, end - i);
        } else {
            // Unescaped, the closing mark would end the quoted text early.
            CHECK(end - i < close_length || memcmp(full + i, closing, close_length) != 0);
        }
        for (size_t k = 0; k < length; k++, t++)
            CHECK(text[t] != '\0' && text[t] == full[i + k]);
        i += length;
    }
    CHECK(text[t] == '\0');
}

static void check_printable(const char* full, size_t n) {
    if (MB_CUR_MAX == 1) {
        for (size_t i = 0; i < n; i++)
            CHECK(full[i] >= 32 && full[i] < 127);
        return;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t i = 0; i < n;) {
        wchar_t wide;
        size_t r = mbrtowc(&wide, full + i, n - i, &state);
        CHECK(r != 0 && r != (size_t)-1 && r != (size_t)-2);
        CHECK(iswprint((wint_t)wide));
        i += r;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    select_locale(data[0] % LOCALE_COUNT);
    // An exact copy: a read past the text's NUL is an overrun.
    char* text = (char*)malloc(size);
    memcpy(text, data + 1, size - 1);
    text[size - 1] = '\0';

    size_t n = render_quoted(nullptr, 0, text);
    char* full = (char*)malloc(n + 1);
    CHECK(render_quoted(full, n + 1, text) == n);
    CHECK(full[n] == '\0');

    // Every small size, every size around the end, and a spread between.
    for (size_t s = 0; s <= 8 && s <= n + 2; s++)
        check_size(text, full, n, s);
    for (size_t s = n > 4 ? n - 4 : 9; s <= n + 4; s++)
        if (s > 8)
            check_size(text, full, n, s);
    for (size_t k = 1; k < 8; k++)
        check_size(text, full, n, n * k / 8);

    check_decodes_to_text(text, full, n);
    check_printable(full, n);
    free(full);
    free(text);
    return 0;
}

// SPDX-License-Identifier: MIT
// render_quoted and its locale helpers.  Every rendering is checked in every
// buffer size from 0 to one past its length: the bytes written, where the NUL
// goes (only when it fits), and the result (always the full length).
#include "support/quote_engine.h"
#include "support/quote_engine_internals.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/quote_test_locale.h"

using namespace std::string_literals;

namespace {

struct rendering_case {
    std::string text;      // may hold a NUL: the engine must stop there
    std::string expected;  // the full rendering, without the NUL
};

std::string visible(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            shown += (char)c;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

const size_t GUARD = 16;
const char SENTINEL = (char)0xA5;

void expect_rendering(const rendering_case& c) {
    SCOPED_TRACE("text " + visible(c.text));
    // An exact-size copy, so a read past the text's end is caught under ASan.
    std::unique_ptr<char[]> text(new char[c.text.size() + 1]);
    memcpy(text.get(), c.text.data(), c.text.size());
    text[c.text.size()] = '\0';

    const size_t n = c.expected.size();
    for (size_t size = 0; size <= n + 1; size++) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::unique_ptr<char[]> storage;
        char* buffer = nullptr;
        if (size != 0) {
            storage.reset(new char[size + GUARD]);
            buffer = storage.get();
            memset(buffer, SENTINEL, size + GUARD);
        }
        ASSERT_EQ(render_quoted(buffer, size, text.get()), n);
        if (buffer == nullptr)
            continue;
        size_t written = n < size ? n : size;
        EXPECT_EQ(visible(std::string(buffer, written)), visible(c.expected.substr(0, written)));
        if (n < size) {
            EXPECT_EQ(buffer[n], '\0');
        }
        for (size_t k = size; k < size + GUARD; k++) {
            ASSERT_EQ(buffer[k], SENTINEL) << "written past the size at " << k;
        }
    }
}

void expect_renderings(const rendering_case* cases, size_t count) {
    for (size_t i = 0; i < count; i++)
        expect_rendering(cases[i]);
}

#define LEFT_UTF8 "\xE2\x80\x98"
#define RIGHT_UTF8 "\xE2\x80\x99"
#define LEFT_GB "\xA1\xAE"
#define RIGHT_GB "\xA1\xAF"

}  // namespace

// C locale: apostrophes, single-byte classification, every byte class.
TEST(RenderQuotedC, BytesByClass) {
    ASSERT_TRUE(use_locale("C"));
    const rendering_case cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "'it\\'s'"},
        {"''", "'\\'\\''"},
        {"a\001b", "'a\\001b'"},
        {"\a\b\t\n\v\f\r", "'\\a\\b\\t\\n\\v\\f\\r'"},
        {"a\\b", "'a\\\\b'"},
        {"\xE9", "'\\351'"},
        {"\x7F", "'\\177'"},
        {"\x1B", "'\\033'"},
        {"\x06\x0E\x1F", "'\\006\\016\\037'"},
        {"\x80\xFF", "'\\200\\377'"},
        {"@", "'@'"},
        {" !\"#$%&()*+,-./09:;<=>?AZ[]^_`az{|}~", "' !\"#$%&()*+,-./09:;<=>?AZ[]^_`az{|}~'"},
        {"ab\0cd"s, "'ab'"},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
}

// UTF-8: curly marks, printable characters kept whole, everything invalid,
// cut short or unprintable shown byte by byte in octal.
TEST(RenderQuotedUtf8, MarksAndMultibyte) {
    ASSERT_TRUE(use_locale("C.UTF-8"));
    const rendering_case cases[] = {
        {"abc", LEFT_UTF8 "abc" RIGHT_UTF8},
        {"", LEFT_UTF8 RIGHT_UTF8},
        {"it's", LEFT_UTF8 "it's" RIGHT_UTF8},
        {"a" RIGHT_UTF8 "b", LEFT_UTF8 "a\\" RIGHT_UTF8 "b" RIGHT_UTF8},
        {RIGHT_UTF8, LEFT_UTF8 "\\" RIGHT_UTF8 RIGHT_UTF8},
        {"x" RIGHT_UTF8, LEFT_UTF8 "x\\" RIGHT_UTF8 RIGHT_UTF8},
        {LEFT_UTF8 "x", LEFT_UTF8 LEFT_UTF8 "x" RIGHT_UTF8},
        {"\xC3\xA9t\xC3\xA9", LEFT_UTF8 "\xC3\xA9t\xC3\xA9" RIGHT_UTF8},
        {"\xF0\x9F\x98\x80", LEFT_UTF8 "\xF0\x9F\x98\x80" RIGHT_UTF8},
        {"\xFF", LEFT_UTF8 "\\377" RIGHT_UTF8},
        {"\xC3\x28", LEFT_UTF8 "\\303(" RIGHT_UTF8},
        {"a\xE2\x80", LEFT_UTF8 "a\\342\\200" RIGHT_UTF8},
        {"\xE2\x80", LEFT_UTF8 "\\342\\200" RIGHT_UTF8},
        {"\xF0\x9F\x98", LEFT_UTF8 "\\360\\237\\230" RIGHT_UTF8},
        {"\xC2\x85", LEFT_UTF8 "\\302\\205" RIGHT_UTF8},
        {"\x7F\x01", LEFT_UTF8 "\\177\\001" RIGHT_UTF8},
        {"@\t\\", LEFT_UTF8 "@\\t\\\\" RIGHT_UTF8},
        {"\xC3\xA9\0\xFF"s, LEFT_UTF8 "\xC3\xA9" RIGHT_UTF8},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
}

// GB18030: two-byte marks, and trail bytes in the ASCII range (a backslash,
// an at sign) that belong to their character and stay unescaped.
TEST(RenderQuotedGb18030, MarksAndMultibyte) {
    ASSERT_TRUE(use_locale("zh_CN.GB18030")) << "generated locale missing; LOCPATH=" << (getenv("LOCPATH") ? getenv("LOCPATH") : "");
    const rendering_case cases[] = {
        {"abc", LEFT_GB "abc" RIGHT_GB},
        {"it's", LEFT_GB "it's" RIGHT_GB},
        {RIGHT_GB, LEFT_GB "\\" RIGHT_GB RIGHT_GB},
        {"\xB0\xA1", LEFT_GB "\xB0\xA1" RIGHT_GB},
        {"\x81\x5C", LEFT_GB "\x81\x5C" RIGHT_GB},
        {"\x81\x40", LEFT_GB "\x81\x40" RIGHT_GB},
        {"\x94\x39\xFC\x36", LEFT_GB "\x94\x39\xFC\x36" RIGHT_GB},
        {"\x81\x30\x81\x30", LEFT_GB "\\201\\060\\201\\060" RIGHT_GB},
        {"\x80", LEFT_GB "\\200" RIGHT_GB},
        {"\xFF", LEFT_GB "\\377" RIGHT_GB},
        {"a\x81", LEFT_GB "a\\201" RIGHT_GB},
        {"\x81\x30", LEFT_GB "\\201\\060" RIGHT_GB},
        // The mark's bytes straddling two characters are not the mark.
        {"\xB0\xA1\xAF", LEFT_GB "\xB0\xA1\\257" RIGHT_GB},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
}

// A single-byte locale with printable bytes above 127, and no curly marks.
TEST(RenderQuotedLatin1, PrintableHighBytes) {
    ASSERT_TRUE(use_locale("quote_latin1"));
    const rendering_case cases[] = {
        {"\xE9t\xE9", "'\xE9t\xE9'"},
        {"\x85", "'\\205'"},
        {"it's", "'it\\'s'"},
        {"@", "'@'"},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
}

// The curly marks need the codeset spelled UTF-8, in either case.
TEST(RenderQuotedCodesetName, HyphenRequiredCaseFree) {
    ASSERT_TRUE(use_locale("quote_utf8_nohyphen"));
    EXPECT_STREQ(current_codeset(), "UTF8");
    const rendering_case apostrophes[] = {
        {"abc", "'abc'"},
        {"it's", "'it\\'s'"},
        {"\xC3\xA9", "'\xC3\xA9'"},
    };
    expect_renderings(apostrophes, sizeof apostrophes / sizeof apostrophes[0]);

    ASSERT_TRUE(use_locale("quote_utf8_lower"));
    EXPECT_STREQ(current_codeset(), "utf-8");
    const rendering_case curly[] = {{"abc", LEFT_UTF8 "abc" RIGHT_UTF8}};
    expect_renderings(curly, 1);
}

// Translated marks are used as they are, and only the closing one is escaped.
TEST(RenderQuotedCatalogue, TranslatedMarks) {
    ASSERT_TRUE(use_locale_with_catalogue());
#define LOW9 "\xE2\x80\x9E"
#define HIGH6 "\xE2\x80\x9C"
    const rendering_case cases[] = {
        {"abc", LOW9 "abc" HIGH6},
        {"a" HIGH6 "b", LOW9 "a\\" HIGH6 "b" HIGH6},
        {"a" RIGHT_UTF8 "b'", LOW9 "a" RIGHT_UTF8 "b'" HIGH6},
        {"\xE2\x80", LOW9 "\\342\\200" HIGH6},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
}

namespace {

// Writes DIR/LOCALE/LC_MESSAGES/quillbox.mo, for the catalogue_locale(),
// holding MESSAGES, sorted by id,
// as a catalogue without a hash table.  msgfmt drops empty translations, so
// a catalogue that has one must be written by hand.
void write_catalogue(const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string messages_dir = dir + "/" + catalogue_locale() + "/LC_MESSAGES";
    std::filesystem::create_directories(messages_dir);
    const uint32_t count = (uint32_t)messages.size();
    const uint32_t ids_table = 28, strs_table = ids_table + 8 * count;
    uint32_t offset = strs_table + 8 * count;
    std::vector<uint32_t> words = {0x950412de, 0, count, ids_table, strs_table, 0, offset};
    std::string pool;
    std::vector<uint32_t> ids, strs;
    for (const auto& m : messages) {
        ids.push_back((uint32_t)m.first.size());
        ids.push_back(offset + (uint32_t)pool.size());
        pool += m.first + '\0';
    }
    for (const auto& m : messages) {
        strs.push_back((uint32_t)m.second.size());
        strs.push_back(offset + (uint32_t)pool.size());
        pool += m.second + '\0';
    }
    words.insert(words.end(), ids.begin(), ids.end());
    words.insert(words.end(), strs.begin(), strs.end());
    std::ofstream out(messages_dir + "/quillbox.mo", std::ios::binary);
    out.write((const char*)words.data(), (std::streamsize)(words.size() * sizeof words[0]));
    out.write(pool.data(), (std::streamsize)pool.size());
    ASSERT_TRUE(out.good());
}

}  // namespace

// An empty closing mark begins nowhere: a backslash before every byte would
// turn a into the bell escape.
TEST(RenderQuotedCatalogue, EmptyClosingMarkBeginsNowhere) {
    std::string dir = testing::TempDir() + "quote-empty-mark-" + std::to_string(getpid());
    write_catalogue(dir, {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"'", ""}, {"`", "<"}});
    ASSERT_TRUE(use_locale_with_catalogue_in(dir.c_str()));
    ASSERT_STREQ(dcgettext(nullptr, "'", LC_MESSAGES), "");
    const rendering_case cases[] = {
        {"abc", "<abc"},
        {"", "<"},
        {"it's" RIGHT_UTF8, "<it's" RIGHT_UTF8},
        {"a\\b\t\xFF", "<a\\\\b\\t\\377"},
    };
    expect_renderings(cases, sizeof cases / sizeof cases[0]);
    std::filesystem::remove_all(dir);
}

// Nothing is cached: each call follows the locale and catalogue of the moment.
TEST(RenderQuoted, FollowsLocaleChanges) {
    char out[32];
    ASSERT_TRUE(use_locale("C.UTF-8"));
    render_quoted(out, sizeof out, "x");
    EXPECT_STREQ(out, LEFT_UTF8 "x" RIGHT_UTF8);
    ASSERT_TRUE(use_locale("C"));
    render_quoted(out, sizeof out, "x");
    EXPECT_STREQ(out, "'x'");
    ASSERT_TRUE(use_locale_with_catalogue());
    render_quoted(out, sizeof out, "x");
    EXPECT_STREQ(out, LOW9 "x" HIGH6);
}

TEST(LocaleQuoteMark, ByCodeset) {
    ASSERT_TRUE(use_locale("C.UTF-8"));
    EXPECT_STREQ(locale_quote_mark("`"), LEFT_UTF8);
    EXPECT_STREQ(locale_quote_mark("'"), RIGHT_UTF8);
    ASSERT_TRUE(use_locale("zh_CN.GB18030"));
    EXPECT_STREQ(locale_quote_mark("`"), LEFT_GB);
    EXPECT_STREQ(locale_quote_mark("'"), RIGHT_GB);
    ASSERT_TRUE(use_locale("quote_latin1"));
    EXPECT_STREQ(locale_quote_mark("`"), "'");
    EXPECT_STREQ(locale_quote_mark("'"), "'");
}

TEST(CopyLocaleName, FitsCutsOrFails) {
    ASSERT_TRUE(use_locale("C.UTF-8"));
    char buffer[16];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(copy_locale_name(LC_CTYPE, buffer, 0), ERANGE);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(copy_locale_name(LC_CTYPE, buffer, 1), ERANGE);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(copy_locale_name(LC_CTYPE, buffer, 4), ERANGE);
    EXPECT_STREQ(buffer, "C.U");
    EXPECT_EQ(copy_locale_name(LC_CTYPE, buffer, 7), ERANGE);
    EXPECT_STREQ(buffer, "C.UTF-");
    EXPECT_EQ(copy_locale_name(LC_CTYPE, buffer, 8), 0);
    EXPECT_STREQ(buffer, "C.UTF-8");
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(copy_locale_name(-1, buffer, sizeof buffer), EINVAL);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(LocaleIsSpecific, OnlyNamedLocales) {
    ASSERT_TRUE(use_locale("C"));
    EXPECT_FALSE(locale_is_specific(LC_CTYPE));
    ASSERT_TRUE(use_locale("POSIX"));
    EXPECT_FALSE(locale_is_specific(LC_CTYPE));
    ASSERT_TRUE(use_locale("C.UTF-8"));
    EXPECT_TRUE(locale_is_specific(LC_CTYPE));
    EXPECT_FALSE(locale_is_specific(-1));
    // A mixed LC_ALL name longer than the buffer counts as unknown.
    ASSERT_TRUE(use_locale("zh_CN.GB18030"));
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    ASSERT_GE(strlen(setlocale(LC_ALL, nullptr)), (size_t)LOCALE_NAME_BUFFER_SIZE);
    EXPECT_FALSE(locale_is_specific(LC_ALL));
    EXPECT_TRUE(locale_is_specific(LC_NUMERIC));
}

TEST(DecodeMultibyteChar, SingleByteFallbackOnlyInC) {
    mbstate_t state;
    wchar_t wide = 0;
    ASSERT_TRUE(use_locale("C"));
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(&wide, "\xE9", 1, &state), 1u);
    EXPECT_EQ(wide, (wchar_t)0xE9);
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(nullptr, "\xE9", 1, &state), 1u);
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(&wide, "\xE9", 0, &state), (size_t)-2);

    ASSERT_TRUE(use_locale("C.UTF-8"));
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(&wide, "\xFF", 1, &state), (size_t)-1);
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(&wide, "\xC3", 1, &state), (size_t)-2);
    memset(&state, 0, sizeof state);
    EXPECT_EQ(decode_multibyte_char(&wide, "\xC3\xA9", 2, &state), 2u);
    EXPECT_EQ(wide, (wchar_t)0xE9);
}

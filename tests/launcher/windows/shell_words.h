// SPDX-License-Identifier: MIT
// Splits a command line into words the way a POSIX shell does for a simple
// command made only of plain words.  Shared by the wslapi.dll double, which
// runs command lines "inside the distribution", and the native tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell_words {

// The words of LINE, or nullopt when a shell would do more than split it:
// an operator or separator (; & | < > ( ) or an unquoted line feed), an
// expansion ($ or a backquote outside single quotes), a comment, or an
// unterminated quote or trailing backslash.  Blanks and tabs separate words;
// single quotes keep everything literally; inside double quotes a backslash
// escapes only $ ` " \ and line feed; elsewhere it escapes any character.
// Pattern characters (* ? [) are kept as they are: the double does no
// pathname expansion.
inline std::optional<std::vector<std::u16string>> split(const std::u16string& line) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool in_word = false;  // a word has begun, even if it is still empty ('')
    size_t i = 0, n = line.size();
    auto is_operator = [](char16_t c) {
        return c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'(' ||
               c == u')' || c == u'$' || c == u'`' || c == u'\n';
    };
    while (i < n) {
        char16_t c = line[i];
        if (c == u' ' || c == u'\t') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            ++i;
        } else if (c == u'#' && !in_word) {
            return std::nullopt;
        } else if (is_operator(c)) {
            return std::nullopt;
        } else if (c == u'\\') {
            if (i + 1 >= n) return std::nullopt;
            if (line[i + 1] != u'\n') {  // backslash-newline joins lines
                word += line[i + 1];
                in_word = true;
            }
            i += 2;
        } else if (c == u'\'') {
            size_t close = line.find(u'\'', i + 1);
            if (close == std::u16string::npos) return std::nullopt;
            word.append(line, i + 1, close - i - 1);
            in_word = true;
            i = close + 1;
        } else if (c == u'"') {
            in_word = true;
            ++i;
            for (;;) {
                if (i >= n) return std::nullopt;
                char16_t d = line[i];
                if (d == u'"') { ++i; break; }
                if (d == u'$' || d == u'`') return std::nullopt;
                if (d == u'\\' && i + 1 < n &&
                    (line[i + 1] == u'$' || line[i + 1] == u'`' || line[i + 1] == u'"' ||
                     line[i + 1] == u'\\' || line[i + 1] == u'\n')) {
                    if (line[i + 1] != u'\n') word += line[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
        } else {
            word += c;
            in_word = true;
            ++i;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

}  // namespace shell_words

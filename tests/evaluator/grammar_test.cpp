// SPDX-License-Identifier: MIT
// The grammar, the word-count rules, the entry and the diagnostics of a
// malformed expression, run on the built program.
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "tests/evaluator/run_test_program.h"

using evaltest::expect_outcomes;
using evaltest::line;
using evaltest::outcome_row;

namespace {

TEST(EntryTest, WordsAndFinalCheck) {
    expect_outcomes({
        // No expression words: false, nothing evaluated.
        {{}, 1, ""},
        // One word: true when non-empty, whatever it looks like.
        {{""}, 1, ""},
        {{"x"}, 0, ""},
        {{"-n"}, 0, ""},
        {{"-z"}, 0, ""},
        {{"!"}, 0, ""},
        {{"("}, 0, ""},
        {{")"}, 0, ""},
        {{"-"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"-l"}, 0, ""},
        {{"-e"}, 0, ""},
        // No bracket form: "[" and "]" are plain words.
        {{"[", "x", "]"}, 2, line("'x': binary operator expected")},
        // The whole command line must be consumed.
        {{"a", "=", "a", "b"}, 2, line("extra argument 'b'")},
        {{"a", "-a", "b", "c", "d"}, 2, line("extra argument 'c'")},
        {{"(", "a", ")", "b"}, 2, line("extra argument 'b'")},
        {{"a", "-a", "b", "c"}, 2, line("extra argument 'c'")},
    });
}

TEST(EntryTest, ProgramNameAsInvoked) {
    testkit::run_options o = evaltest::c_locale_options();
    o.argv0 = "/usr/bin/test";
    testkit::run_result r = evaltest::run_test({"a", "b"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "/usr/bin/test: missing argument after 'b'\n");
    o.argv0 = "anything";
    r = evaltest::run_test({"x", "-a", "-q"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "anything: '-q': unary operator expected\n");
}

// "missing argument after" always names the last word of the command line.
TEST(SyntaxErrorTest, MissingArgumentNamesLastWord) {
    expect_outcomes({
        {{"a", "b"}, 2, line("missing argument after 'b'")},
        {{"x", "-a", "!"}, 2, line("missing argument after '!'")},
        {{"x", "-a", "-f"}, 2, line("missing argument after '-f'")},
        {{"x", "-a", "y", "-a"}, 2, line("missing argument after '-a'")},
        {{"x", "-o"}, 2, line("missing argument after '-o'")},
        {{"a", "-a", "b", "-o", "c", "-o"}, 2, line("missing argument after '-o'")},
        {{"x", "-a", "("}, 2, line("missing argument after '('")},
        {{"x", "-a", "y", "-a", "!"}, 2, line("missing argument after '!'")},
        {{"!", "!", "!", "!", "!"}, 2, line("missing argument after '!'")},
        {{"-f"}, 0, ""},
        {{"x", "-a", "y", "-a", "-e"}, 2, line("missing argument after '-e'")},
        // Inner group of two words, "(" and "a", rejected by the two-word rules.
        {{"(", "(", "a", ")", ")"}, 2, line("missing argument after ')'")},
    });
}

// Keywords match whole words only.
TEST(SyntaxErrorTest, KeywordsAreWholeWords) {
    expect_outcomes({
        {{"!x", "y"}, 2, line("missing argument after 'y'")},
        {{"x", "-a ", "y"}, 2, line("'-a ': binary operator expected")},
        {{"x", "-ab", "y"}, 2, line("'-ab': binary operator expected")},
        {{"a", "<", "b"}, 2, line("'<': binary operator expected")},
        {{"a", ">", "b"}, 2, line("'>': binary operator expected")},
        {{"1", "-EQ", "1"}, 2, line("'-EQ': binary operator expected")},
        {{"1", "-eq ", "1"}, 2, line("'-eq ': binary operator expected")},
        {{"a", "=~", "a"}, 2, line("'=~': binary operator expected")},
        {{"a", "===", "a"}, 2, line("'===': binary operator expected")},
        {{"a", "b", "c"}, 2, line("'b': binary operator expected")},
        {{"!", "a", "b", "c"}, 2, line("'b': binary operator expected")},
    });
}

// Operands of diagnostics are quoted, with unprintable bytes escaped.
TEST(SyntaxErrorTest, OperandsAreQuoted) {
    std::string long_word(300, 'x');
    expect_outcomes({
        {{"a", "it's"}, 2, line("missing argument after 'it\\'s'")},
        {{"a", "b\tc"}, 2, line("missing argument after 'b\\tc'")},
        {{"a", "\xe9"}, 2, line("missing argument after '\\351'")},
        {{"a", ""}, 2, line("missing argument after ''")},
        {{"a", "%s%n"}, 2, line("missing argument after '%s%n'")},
        {{"a", long_word}, 2, line("missing argument after '" + long_word + "'")},
        {{"(", long_word, "b", "c", "d", "e"}, 2,
         line("')' expected, found 'b'")},
        {{"(", "a", long_word, "c", "d", "e"}, 2,
         line("')' expected, found '" + long_word + "'")},
    });
}

TEST(WordCountTest, TwoWords) {
    expect_outcomes({
        {{"!", ""}, 0, ""},
        {{"!", "x"}, 1, ""},
        {{"!", "-l"}, 1, ""},
        {{"!", "!"}, 1, ""},
        {{"-n", ""}, 1, ""},
        {{"-z", ""}, 0, ""},
        {{"-n", "-n"}, 0, ""},
        {{"-l", "abc"}, 2, line("'-l': unary operator expected")},
        {{"--", "x"}, 2, line("'--': unary operator expected")},
        {{"-ab", "x"}, 2, line("missing argument after 'x'")},
    });
}

TEST(WordCountTest, ThreeWords) {
    expect_outcomes({
        // The middle word is a binary operator whenever it is one.
        {{"!", "=", "x"}, 1, ""},
        {{"!", "=", "!"}, 0, ""},
        {{"(", "=", ")"}, 1, ""},
        {{"=", "=", "="}, 0, ""},
        {{"-n", "=", "-n"}, 0, ""},
        {{"-e", "=", "-e"}, 0, ""},
        {{"-f", "!=", "/"}, 0, ""},
        // Then "!" before two words.
        {{"!", "-n", ""}, 0, ""},
        {{"!", "!", ""}, 1, ""},
        {{"!", "-z", ""}, 1, ""},
        // Then a parenthesised word.
        {{"(", "x", ")"}, 0, ""},
        {{"(", "", ")"}, 1, ""},
        {{"(", "!", ")"}, 0, ""},
        {{"(", "-n", ")"}, 0, ""},
        // Then "-a" or "-o" in the middle.
        {{"a", "-a", "b"}, 0, ""},
        {{"a", "-a", ""}, 1, ""},
        {{"", "-o", "b"}, 0, ""},
        {{"", "-o", ""}, 1, ""},
        {{"x", "-a", "-o"}, 2, line("'-o': unary operator expected")},
    });
}

TEST(WordCountTest, FourWords) {
    expect_outcomes({
        // "!" negates the whole three-word rest.
        {{"!", "", "-a", ""}, 0, ""},
        {{"!", "x", "-a", "y"}, 1, ""},
        {{"!", "(", "x", ")"}, 1, ""},
        {{"!", "a", "=", "a"}, 1, ""},
        // Parentheses around two words.
        {{"(", "-n", "x", ")"}, 0, ""},
        {{"(", "!", "", ")"}, 0, ""},
        {{"(", "!", "x", ")"}, 1, ""},
        {{"(", "a", "b", ")"}, 2, line("missing argument after ')'")},
        // Otherwise the general grammar.
        {{"-l", "x", "-eq", "1"}, 0, ""},
        {{"-l", "x", "-eq", "2"}, 1, ""},
        {{"x", "-a", "!", ""}, 0, ""},
    });
}

TEST(GeneralGrammarTest, PrecedenceAndNegation) {
    expect_outcomes({
        // "!" applies to the next primary only.
        {{"!", "", "-a", "", "-a", "x"}, 1, ""},
        {{"!", "", "-a", "x", "-a", "x"}, 0, ""},
        {{"!", "!", "x", "-a", "y"}, 0, ""},
        {{"!", "!", "!", "x", "-a", "y"}, 1, ""},
        // "-a" binds tighter than "-o".
        {{"x", "-o", "", "-a", ""}, 0, ""},
        {{"", "-a", "x", "-o", "y"}, 0, ""},
        {{"", "-o", "x", "-a", ""}, 1, ""},
        {{"x", "-a", "", "-o", "", "-a", "x"}, 1, ""},
        {{"x", "-a", "y", "-a", "z", "-a", ""}, 1, ""},
        {{"", "-o", "", "-o", "", "-o", "z"}, 0, ""},
        // A binary test is preferred over a unary one.
        {{"-n", "=", "-n", "-a", "x"}, 0, ""},
        {{"x", "-a", "-z", "=", "-z"}, 0, ""},
        // Otherwise a two-byte dash word is unary and takes the next word.
        {{"x", "-a", "-n", "-a", "x"}, 2, line("extra argument 'x'")},
    });
}

// Every primary of a chain is evaluated, so a bad operand after the result
// is known is still reported.
TEST(GeneralGrammarTest, NoShortCircuit) {
    expect_outcomes({
        {{"a", "-o", "1", "-eq", "z"}, 2, line("invalid integer 'z'")},
        {{"", "-a", "1", "-eq", "z"}, 2, line("invalid integer 'z'")},
        {{"x", "-o", "y", "-o", "-t", "1x"}, 2, line("invalid integer '1x'")},
        {{"", "-a", "x", "-a", "-q", "y"}, 2, line("'-q': unary operator expected")},
        {{"x", "-o", "(", "1", "-lt", "y", ")"}, 2, line("invalid integer 'y'")},
    });
}

TEST(GeneralGrammarTest, ParenthesisedGroups) {
    expect_outcomes({
        {{"a", "-a", "(", "b"}, 2, line("')' expected")},
        {{"(", "a", "-a", "b"}, 2, line("')' expected")},
        {{"(", "a", "b", "c", "d", "e", "f"}, 2, line("')' expected, found 'b'")},
        {{"(", "a", "b", "c", "d", ")"}, 2, line("')' expected, found 'b'")},
        {{"x", "-a", "(", "a", "-a", "b", "-a", "c"}, 2, line("')' expected")},
        // No ")" among the four words after the first: the group runs to the
        // end and the general grammar stops at its ")".
        {{"(", "a", "-a", "b", "-a", "c", ")"}, 0, ""},
        {{"(", "a", "-a", "b", "-o", "", ")", "-a", "d"}, 0, ""},
        {{"(", "a", "-a", "", "-a", "c", ")", "-o", "d"}, 0, ""},
        {{"(", "a", "-a", "", "-a", "c", ")", "-a", "d"}, 1, ""},
        // A group of three with "-a" in the middle.
        {{"(", "a", "-a", "b", ")"}, 0, ""},
        {{"(", "a", "-o", "", ")", "-a", "x"}, 0, ""},
        {{"(", "", ")", "-o", "x"}, 0, ""},
        {{"!", "(", "x", ")", "-a", "x"}, 1, ""},
        // A group of four, checked by count rules.
        {{"(", "-l", "abc", "-eq", "3", ")"}, 0, ""},
        {{"(", "!", "", "-a", "", ")", "-a", "x"}, 0, ""},
        // Nested groups within the look-ahead.
        {{"(", "(", "x", ")", ")"}, 2, line("missing argument after ')'")},
        {{"x", "-a", "(", "(", "y", ")", ")"}, 2, line("missing argument after ')'")},
        {{"(", "(", "x", ")", "-a", "y", ")"}, 2, line("missing argument after ')'")},
        {{"(", "x", "-a", "(", "y", ")", ")"}, 0, ""},
        {{"(", "x", "-a", "(", "", ")", ")"}, 1, ""},
        {{"(", "x", ")", "-a", "(", "", ")"}, 1, ""},
        {{"(", ")", ")"}, 0, ""},
        // Inside a group the words left are still counted to the end of the
        // line: a binary test or a "-l" form may take the group's ")".
        {{"(", "a", "-a", "b", "=", ")", "-o", "c"}, 2, line("')' expected")},
        {{"(", "a", "-a", "-l", "b", "=", ")", ")"}, 1, ""},
    });
}

// Each group nests the grammar once more: a line of "(" words deeper than the
// stack allows ends as memory exhaustion does, not with a crash.
TEST(GeneralGrammarTest, NestingDeeperThanTheStack) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    const rlim_t limit = 8 << 20;  // lets 2 MiB of arguments through exec
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit)
        GTEST_SKIP() << "the hard stack limit is below 8 MiB";
    rlimit child = saved;
    child.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &child), 0);
    evaltest::words deep(150000, "(");
    deep.push_back("x");
    testkit::run_result r = evaltest::run_test(deep);
    evaltest::words shallow(2000, "(");
    shallow.push_back("x");
    testkit::run_result s = evaltest::run_test(shallow);
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, line("memory exhausted"));
    EXPECT_EQ(r.out, "");
    // Well within the stack, the innermost words are read as usual.
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.err, line("'(': binary operator expected"));
}

}  // namespace

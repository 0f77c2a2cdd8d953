/*
 * Holds the wildcard matcher to a table of pattern and name pairs. The single test walks the table
 * and puts each row through two calls: match_recursive, whose exact result code must equal the
 * expected one, and match_pattern, which has to agree on whether that code was MATCH_YES. Rows
 * share no state and their order carries no meaning, so a further rule is covered by adding a row.
 */
#include <gtest/gtest.h>

#include "extract/wildcard.h"

namespace {

// Rows are filled by position, so the field order is part of the table. Pattern and name have the
// same type: swapping them in a row still compiles and quietly tests something else.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool ignore_case;
    // MATCH_ABORT differs from MATCH_NO in telling earlier stars to stop trying. With *a*[b] on
    // aaaa, the second star finds no place where [b] fits and gives MATCH_ABORT, which the first
    // star hands on instead of moving to a later a.
    int expected;  // result of match_recursive
    const char* why;
};

// The compiler takes its share of the backslashes first: "a\\*" reaches the matcher as a,
// backslash, star. There the backslash hides the star, so the name a* matches. In "*\\*" the text
// after the first star is compared as it stands, so the name must end in backslash and star: a\*
// matches and a* does not. A hex escape swallows every hex digit after it, so a letter from a to f
// placed right behind \x80 would change the byte.
const MatchCase kCases[] = {
    // stars
    {"*", "", false, MATCH_YES, "star matches the empty name"},
    {"*", "a/b/c.txt", false, MATCH_YES, "star crosses directory levels"},
    {"**", "", false, MATCH_ABORT, "inner star is tried only where a character remains"},
    {"**", "x", false, MATCH_YES, "double star, one character"},
    {"*.txt", "notes.txt", false, MATCH_YES, "plain tail"},
    {"*.txt", ".txt", false, MATCH_YES, "tail may be the whole name"},
    {"*.txt", "txt", false, MATCH_NO, "name shorter than the tail"},
    {"*.txt", "notes.txt.bak", false, MATCH_NO, "tail must end the name"},
    {"*.txt", "NOTES.TXT", false, MATCH_NO, "tail is case sensitive"},
    {"*.txt", "NOTES.TXT", true, MATCH_YES, "tail folded with -C"},
    {"*.TXT", "notes.txt", true, MATCH_YES, "fold works both ways"},
    {"dir/*", "dir/", false, MATCH_YES, "directory entry itself"},
    {"dir/*", "dir/a/b/c", false, MATCH_YES, "any depth below"},
    {"dir/*", "dir", false, MATCH_NO, "the slash is required"},
    {"dir/*", "dirx/a", false, MATCH_NO, "prefix is literal"},
    {"a*b*c", "a-b-b-c", false, MATCH_YES, "two stars"},
    {"*[b]", "ab", false, MATCH_YES, "first non-NO placement is returned"},
    // abort: no placement of an earlier star can help once a later star failed everywhere
    {"*a*[b]", "aaaa", false, MATCH_ABORT, "abort passes up through the outer star"},
    {"*x*y*[z]", "xyq", false, MATCH_ABORT, "abort passes up through every star"},
    {"*[", "abc", false, MATCH_ABORT, "every placement of an unclosed set fails"},
    {"*?", "", false, MATCH_ABORT, "star before ? on the empty name"},
    // question mark
    {"?", "/", false, MATCH_YES, "? matches a slash"},
    {"a?c", "a/c", false, MATCH_YES, "? inside a name"},
    {"?", "", false, MATCH_NO, "? needs a character"},
    {"?", "ab", false, MATCH_NO, "? is exactly one character"},
    {"?*", "", false, MATCH_NO, "? before star on the empty name"},
    // plain text and escapes
    {"abc", "abc", false, MATCH_YES, "identical name"},
    {"abc", "abcd", false, MATCH_NO, "longer name"},
    {"abc", "ab", false, MATCH_NO, "shorter name"},
    {"abc", "ABC", false, MATCH_NO, "case matters without -C"},
    {"abc", "ABC", true, MATCH_YES, "case folded with -C"},
    {"\xC4", "\xE4", true, MATCH_NO, "bytes from 0x80 up are not folded"},
    {"a\\*", "a*", false, MATCH_YES, "escaped star is literal"},
    {"a\\*", "ab", false, MATCH_NO, "escaped star is not a wildcard"},
    {"a\\", "a", false, MATCH_NO, "backslash ending the pattern"},
    {"a\\", "a\\", false, MATCH_NO, "backslash ending the pattern, even before a backslash"},
    {"*\\x", "a\\x", false, MATCH_YES, "backslash in a plain tail is an ordinary character"},
    {"*\\x", "ax", false, MATCH_NO, "plain tail keeps its backslash"},
    {"*\\*", "a\\*", false, MATCH_YES, "hidden star leaves the tail plain"},
    {"*\\*", "a*", false, MATCH_NO, "hidden star leaves the tail plain, backslash kept"},
    // character sets
    {"[A-Z]*", "Readme", false, MATCH_YES, "upper-case range"},
    {"[A-Z]*", "readme", false, MATCH_NO, "upper-case range, lower-case name"},
    {"[A-Z]*", "readme", true, MATCH_YES, "range folded with -C"},
    {"[a-z]", "Q", true, MATCH_YES, "lower range folded with -C"},
    {"[a-cx]", "b", false, MATCH_YES, "range member"},
    {"[a-cx]", "x", false, MATCH_YES, "single member after a range"},
    {"[a-cx]", "d", false, MATCH_NO, "outside"},
    {"[!a-c]", "d", false, MATCH_YES, "negated range"},
    {"[!a-c]", "b", false, MATCH_NO, "negated range member"},
    {"[^a-c]", "d", false, MATCH_YES, "caret negates too"},
    {"[\x80-\xFF]", "\xE4", false, MATCH_YES, "bytes compared unsigned"},
    {"[]", "a", false, MATCH_NO, "empty set never matches"},
    {"[]", "]", false, MATCH_NO, "empty set, not even a bracket"},
    {"[!]", "a", false, MATCH_YES, "negated empty set matches any character"},
    {"[!]", "", false, MATCH_NO, "negated empty set still needs a character"},
    {"[!]", "ab", false, MATCH_NO, "negated empty set is one character"},
    {"[-]", "-", false, MATCH_YES, "leading dash is a member"},
    {"[-a]", "-", false, MATCH_YES, "leading dash before another member"},
    {"[-a]", "a", false, MATCH_YES, "member after a leading dash"},
    {"[a-]", "a", false, MATCH_NO, "range without end: not its start"},
    {"[a-]", "-", false, MATCH_NO, "range without end: not the dash"},
    {"[z-a]", "m", false, MATCH_NO, "reversed range contributes nothing"},
    {"[z-a]", "z", false, MATCH_NO, "reversed range, not even its start"},
    {"[z-ab]", "b", false, MATCH_YES, "member after a reversed range"},
    {"[a-m-z]", "a", false, MATCH_NO, "overlap: first range dropped"},
    {"[a-m-z]", "c", false, MATCH_NO, "overlap: first range dropped inside"},
    {"[a-m-z]", "m", false, MATCH_YES, "overlap: second range from the middle"},
    {"[a-m-z]", "q", false, MATCH_YES, "overlap: second range"},
    {"[\\]]", "]", false, MATCH_YES, "escaped closing bracket is a member"},
    {"[\\-]", "-", false, MATCH_YES, "escaped dash is a member"},
    {"[a\\-z]", "-", false, MATCH_YES, "escaped dash between members"},
    {"[a\\-z]", "b", false, MATCH_NO, "escaped dash makes no range"},
    {"[abc", "a", false, MATCH_NO, "unclosed set"},
    {"x[abc", "x", false, MATCH_NO, "unclosed set after text"},
    {"[a\\]", "a", false, MATCH_NO, "closing bracket hidden: set unclosed"},
    {"[ab]", "", false, MATCH_NO, "set at the end of the name"},
};

TEST(Wildcard, EveryCase) {
    for (const MatchCase& c : kCases) {
        // The trace lasts until the end of the iteration and labels both checks below; without it
        // a failure would show two numbers and not the row they came from.
        SCOPED_TRACE(testing::Message() << c.why << ": pattern \"" << c.pattern << "\" name \"" << c.name
                                        << "\"" << (c.ignore_case ? " -C" : ""));
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(match_recursive(c.pattern, c.name, c.ignore_case), c.expected);
        // The name comes first here, the reverse of match_recursive. MATCH_NO and MATCH_ABORT both
        // have to come out as false, so this check alone could not tell them apart.
        EXPECT_EQ(match_pattern(c.name, c.pattern, c.ignore_case), c.expected == MATCH_YES);
    }
}

}  // namespace

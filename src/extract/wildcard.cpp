// Matching one member name against one command-line pattern: "*", "?",
// bracketed sets and backslash escapes, over the whole name. The matcher knows
// nothing of paths, so "/" and "." are ordinary characters.
#include "extract/wildcard.h"

namespace {

inline unsigned fold(unsigned c, bool ignore_case) {
    return (ignore_case && c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

inline bool same(unsigned a, unsigned b, bool ignore_case) {
    return fold(a, ignore_case) == fold(b, ignore_case);
}

// True when the rest of a pattern still holds a wildcard. A backslash hides
// the character after it; one at the very end ends the search.
bool has_wildcard(const unsigned char* p) {
    for (; *p; ++p) {
        if (*p == '\\') {
            if (!*++p) break;
            continue;
        }
        if (*p == '?' || *p == '*' || *p == '[') return true;
    }
    return false;
}

// Whether character c belongs to the set whose members lie in [first, end).
// A character followed by "-" never stands alone: it opens a range, and it
// also drops a range that was still waiting for its end, so of two ranges
// that share a character only the second counts.
bool in_set(const unsigned char* first, const unsigned char* end, unsigned c, bool ignore_case) {
    int range_start = -1;
    bool literal = first < end && *first == '-';
    for (const unsigned char* q = first; q < end; ++q) {
        unsigned m = *q;
        if (!literal && m == '\\') {
            literal = true;
            continue;
        }
        if (!literal && m == '-') {
            range_start = q[-1];  // never the first member: a leading "-" is literal
            continue;
        }
        literal = false;
        if (q + 1 < end && q[1] == '-') {
            range_start = -1;
            continue;
        }
        if (range_start < 0) {
            if (same(m, c, ignore_case)) return true;
        } else if (m >= (unsigned)range_start) {
            for (unsigned x = (unsigned)range_start; x <= m; ++x)
                if (same(x, c, ignore_case)) return true;
        }
        range_start = -1;
    }
    return false;
}

// The star's rest is plain text: it must be the tail of the string.
int match_tail(const unsigned char* rest, const unsigned char* s, bool ignore_case) {
    unsigned rest_length = 0, s_length = 0;
    while (rest[rest_length]) ++rest_length;
    while (s[s_length]) ++s_length;
    if (s_length < rest_length) return MATCH_NO;
    const unsigned char* tail = s + (s_length - rest_length);
    for (unsigned i = 0; i < rest_length; ++i)
        if (!same(rest[i], tail[i], ignore_case)) return MATCH_NO;
    return MATCH_YES;
}

int match_from(const unsigned char* p, const unsigned char* s, bool ignore_case) {
    for (;;) {
        unsigned pc = *p;
        if (pc == 0) return *s == 0 ? MATCH_YES : MATCH_NO;
        if (pc == '?') {
            if (*s == 0) return MATCH_NO;
            ++p;
            ++s;
            continue;
        }
        if (pc == '*') {
            const unsigned char* rest = p + 1;
            if (*rest == 0) return MATCH_YES;
            if (!has_wildcard(rest)) return match_tail(rest, s, ignore_case);
            // An abort from a later star means no placement of this star can
            // help either, so it is passed up as it comes.
            for (; *s; ++s) {
                int r = match_from(rest, s, ignore_case);
                if (r != MATCH_NO) return r;
            }
            return MATCH_ABORT;
        }
        if (pc == '[') {
            const unsigned char* q = p + 1;
            bool negated = *q == '!' || *q == '^';
            if (negated) ++q;
            const unsigned char* first = q;
            for (; *q && *q != ']'; ++q) {
                if (*q == '\\' && !*++q) break;
            }
            if (*q != ']') return MATCH_NO;  // unclosed set
            if (*s == 0) return MATCH_NO;
            if (in_set(first, q, *s, ignore_case) == negated) return MATCH_NO;
            p = q + 1;
            ++s;
            continue;
        }
        if (pc == '\\') {
            pc = *++p;
            if (pc == 0) return MATCH_NO;
        }
        if (*s == 0 || !same(pc, *s, ignore_case)) return MATCH_NO;
        ++p;
        ++s;
    }
}

}  // namespace

int match_recursive(const char* pattern, const char* string, bool ignore_case) {
    return match_from((const unsigned char*)pattern, (const unsigned char*)string, ignore_case);
}

bool match_pattern(const char* name, const char* pattern, bool ignore_case) {
    return match_recursive(pattern, name, ignore_case) == MATCH_YES;
}

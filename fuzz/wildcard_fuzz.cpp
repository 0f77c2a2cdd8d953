// The wildcard matcher on any pattern and name: it must end (the fuzzer's
// time-out catches patterns that make it slow), read nothing past either
// string, and, for patterns made only of plain characters, "*" and "?",
// agree with a table-driven matcher that follows the same rules without
// the recursion and its early abort.
//
// Input: byte 0 bit 0 asks for case-blind matching; then the pattern, a NUL,
// and the name (at most 511 bytes, as the name buffer holds).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "extract/wildcard.h"

namespace {

unsigned char fold(unsigned char c, bool ignore_case) {
    return (ignore_case && c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// The matcher's rules for "*", "?" and plain characters, as a table over
// (pattern position, name position) filled from the ends. A star whose rest
// still holds a wildcard is tried only where a name character remains (so
// "**" does not match the empty name); one whose rest is plain text must
// find that text at the end of the name.
bool reference_match(const std::string& p, const std::string& s, bool ignore_case) {
    const size_t P = p.size(), n = s.size();
    // For each pattern position: whether a wildcard follows it, and, when
    // the rest after it is plain text, whether that text ends the name.
    std::vector<char> wildcard_after(P + 1, 0), plain_tail_matches(P + 1, 0);
    for (size_t i = P; i-- > 0;) {
        wildcard_after[i] = i + 1 < P && (wildcard_after[i + 1] || p[i + 1] == '*' || p[i + 1] == '?');
        size_t rest = P - i - 1;
        bool match = rest <= n;
        for (size_t k = 0; match && k < rest; ++k)
            match = fold((unsigned char)p[i + 1 + k], ignore_case) == fold((unsigned char)s[n - rest + k], ignore_case);
        plain_tail_matches[i] = match;
    }
    std::vector<char> next(n + 1, 0), row(n + 1, 0);
    next[n] = 1;  // the end of the pattern matches the end of the name only
    for (size_t i = P; i-- > 0;) {
        unsigned char pc = (unsigned char)p[i];
        const size_t rest = P - i - 1;
        char later = 0;  // next[k] for some k from j to n - 1
        for (size_t j = n + 1; j-- > 0;) {
            if (j < n) later = later || next[j];
            char r = 0;
            if (pc == '*') {
                if (rest == 0)
                    r = 1;
                else if (wildcard_after[i])
                    r = later;
                else
                    r = n - j >= rest && plain_tail_matches[i];
            } else if (j < n) {
                bool same = pc == '?' || fold(pc, ignore_case) == fold((unsigned char)s[j], ignore_case);
                r = same && next[j + 1];
            }
            row[j] = r;
        }
        row.swap(next);
    }
    return next[0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    bool ignore_case = data[0] & 1;
    const char* begin = (const char*)data + 1;
    const char* end = (const char*)data + size;
    const char* nul = (const char*)memchr(begin, 0, (size_t)(end - begin));
    std::string pattern(begin, nul ? nul : end);
    std::string name = nul ? std::string(nul + 1, end) : std::string();
    name = name.substr(0, strnlen(name.c_str(), name.size()));
    if (name.size() > 511) name.resize(511);

    // Exact-size copies, so that a read past either end is seen.
    std::vector<char> p(pattern.begin(), pattern.end()), s(name.begin(), name.end());
    p.push_back(0);
    s.push_back(0);
    bool got = match_pattern(s.data(), p.data(), ignore_case);
    int raw = match_recursive(p.data(), s.data(), ignore_case);
    if (raw != MATCH_NO && raw != MATCH_YES && raw != MATCH_ABORT) {
        fprintf(stderr, "fuzz finding: matcher answered %d\n", raw);
        abort();
    }
    if (got != (raw == MATCH_YES)) {
        fprintf(stderr, "fuzz finding: match_pattern and match_recursive disagree\n");
        abort();
    }
    if (pattern.find_first_of("[\\") == std::string::npos) {
        bool want = reference_match(pattern, name, ignore_case);
        if (got != want) {
            fprintf(stderr, "fuzz finding: pattern [%s] name [%s]: matcher %d, reference %d\n", pattern.c_str(),
                    name.c_str(), got, want);
            abort();
        }
    }
    return 0;
}

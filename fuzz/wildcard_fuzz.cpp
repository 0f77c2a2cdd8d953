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
    std::vector<std::vector<char>> m(P + 1, std::vector<char>(n + 1, 0));
    m[P][n] = 1;
    for (size_t i = P; i-- > 0;) {
        unsigned char pc = (unsigned char)p[i];
        std::string rest = p.substr(i + 1);
        bool rest_has_wildcard = rest.find_first_of("*?") != std::string::npos;
        for (size_t j = 0; j <= n; ++j) {
            char r = 0;
            if (pc == '*') {
                if (rest.empty()) {
                    r = 1;
                } else if (rest_has_wildcard) {
                    for (size_t k = j; k < n && !r; ++k) r = m[i + 1][k];
                } else if (n - j >= rest.size()) {
                    r = 1;
                    for (size_t k = 0; k < rest.size() && r; ++k)
                        r = fold((unsigned char)rest[k], ignore_case) ==
                            fold((unsigned char)s[n - rest.size() + k], ignore_case);
                }
            } else if (j < n) {
                bool same = pc == '?' || fold(pc, ignore_case) == fold((unsigned char)s[j], ignore_case);
                r = same && m[i + 1][j + 1];
            }
            m[i][j] = r;
        }
    }
    return m[0][0] != 0;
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

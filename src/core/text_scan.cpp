/*
 * Scans texts byte by byte, the unbounded length being the bounded one with the largest limit.
 */
#include "core/text_scan.h"

size_t text_length(const char* s) { return text_length_within(s, (size_t)-1); }

size_t text_length_within(const char* s, size_t most) {
    size_t n = 0;
    while (n < most && s[n]) ++n;
    return n;
}

const char* last_place_of(const char* s, char c) {
    const char* last = nullptr;
    // The loop ends before the NUL is compared, so looking for NUL itself gives nullptr.
    for (; *s; ++s)
        if (*s == c) last = s;
    return last;
}

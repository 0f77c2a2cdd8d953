// The packed tables of the fast loop, built from a code's lengths.
//
// Codes are placed in canonical order (by length, then by symbol), with the
// code kept bit-reversed (its first bit in bit 0) so that it indexes the
// tables directly. The first level is filled by doubling: while its codes
// are placed, only the first 2^len entries are kept up to date, one entry
// per code, and they are copied upwards each time the length grows. A code
// longer than the first level goes to the table of its first-level prefix,
// made as wide as the codes that share the prefix need, where it fills
// every entry whose low bits match it.
#include "inflate/packed_code.h"

#include <string.h>

namespace {

const unsigned kMaxLength = 16;
// Symbols and the dummy codes standing for unused patterns: a code that
// leaves more unused is not packed (it is no encoder's, and its dummies
// would cost more to write out than decoding it step by step).
const unsigned kMaxCodes = 320;

// An entry is its symbol's entry for no code bits plus its code bits, once
// in each of the two counts.
const uint32_t kPerCodeBit = (1u << 8) | 1u;

// The next code of `len` bits in canonical order, bit-reversed.
inline unsigned next_code(unsigned code, unsigned len) {
    unsigned bit = 1u << (len - 1);
    while (code & bit) bit >>= 1;
    return bit ? (code & (bit - 1)) | bit : 0;
}

}  // namespace

bool build_packed_code(const unsigned* lengths, unsigned count, unsigned simple_count, const uint16_t* base,
                       const uint8_t* extra, const PackedCode& packed, unsigned root_bits) {
    if (count > kMaxCodes || (1u << root_bits) > packed.capacity) return false;
    unsigned length_count[kMaxLength + 1];
    memset(length_count, 0, sizeof length_count);
    for (unsigned s = 0; s < count; s++) {
        if (lengths[s] > kMaxLength) return false;
        length_count[lengths[s]]++;
    }
    unsigned longest = kMaxLength;
    while (longest > 0 && length_count[longest] == 0) longest--;
    if (longest == 0) return false;

    // The patterns of the longest length that no code takes become dummy
    // codes of that length, which the fast loop leaves alone.
    int unused = 1;
    for (unsigned len = 1; len <= longest; len++) {
        unused = 2 * unused - (int)length_count[len];
        if (unused < 0) return false;
    }
    const unsigned used = count - length_count[0];
    if (used + (unsigned)unused > kMaxCodes) return false;

    unsigned offset[kMaxLength + 1];
    offset[1] = 0;
    for (unsigned len = 1; len < longest; len++) offset[len + 1] = offset[len] + length_count[len];
    // The symbols' entries, sorted.
    uint32_t sorted[kMaxCodes];
    for (unsigned s = 0; s < count; s++) {
        if (!lengths[s]) continue;
        uint32_t e;
        if (s < simple_count)
            e = packed_entry(s < 256 ? OP_LITERAL : OP_END_OF_BLOCK, 0, s, packed.literals, packed.max_extra);
        else
            e = packed_entry(extra[s - simple_count], 0, base[s - simple_count], packed.literals, packed.max_extra);
        sorted[offset[lengths[s]]++] = e;
    }
    for (unsigned i = used; i < used + (unsigned)unused; i++) sorted[i] = PACKED_EXIT;
    length_count[longest] += (unsigned)unused;

    // A code whose longest code is shorter than the first level is laid
    // out that wide and doubled up to it.
    const unsigned root = longest < root_bits ? longest : root_bits;
    uint32_t* const t = packed.entries;

    unsigned next = 0;  // in `sorted`
    unsigned code = 0;  // the next code, bit-reversed
    unsigned len = 1;
    for (; len <= root; len++) {
        for (unsigned n = length_count[len]; n > 0; n--) {
            t[code] = sorted[next++] + len * kPerCodeBit;
            code = next_code(code, len);
        }
        if (len < root_bits) memcpy(t + (1u << len), t, (sizeof *t) << len);
    }
    for (unsigned width = len; width < root_bits; width++) memcpy(t + (1u << width), t, (sizeof *t) << width);

    // The longer codes, in the tables below the first level.
    const unsigned root_mask = (1u << root) - 1;
    unsigned end = 1u << root;
    unsigned prefix = ~0u, table = 0, table_size = 0;
    for (; len <= longest; len++) {
        while (length_count[len] > 0) {
            if ((code & root_mask) != prefix) {
                // As wide as the codes of this prefix need: until the codes
                // still to place fill it.
                prefix = code & root_mask;
                unsigned width = len - root;
                unsigned space = length_count[len];
                while (space < (1u << width)) {
                    width++;
                    if (root + width > longest) return false;
                    space = 2 * space + length_count[root + width];
                }
                table = end;
                table_size = 1u << width;
                end += table_size;
                if (end > packed.capacity) return false;
                t[prefix] = packed_link(table, width, root);
            }
            const uint32_t e = sorted[next++] + (len - root) * kPerCodeBit;
            for (unsigned at = code >> root; at < table_size; at += 1u << (len - root)) t[table + at] = e;
            length_count[len]--;
            code = next_code(code, len);
        }
    }
    return true;
}

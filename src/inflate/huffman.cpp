// Multi-level lookup tables for the prefix codes of Deflate.
//
// The first-level table is indexed by the next `bits` input bits (first bit
// in bit 0); an entry either completes a code or links to a smaller table
// for the bits that follow. Every table carries one header entry in front of
// it whose `next` chains the tables of one code together, in the order they
// were made, so that freeing the first frees them all; the header also
// notes the table's width, so that a freed table can be kept and taken
// again for any table no wider.
#include "inflate/huffman.h"

#include <stddef.h>
#include <string.h>

#include "inflate/table_blocks.h"
#include "core/status.h"
#include "platform/dos_services.h"

namespace {
const int kMaxLength = 16;  // code lengths are 0..16
const int kMaxSymbols = 288;

// Stores one entry at from, from + step, ... below size. Where the layout
// allows, each entry goes out as two words made in registers: an entry
// assembled field by field in memory and copied whole would be read back
// before its parts have been stored.
inline void fill_entries(HuffEntry* t, unsigned from, unsigned step, unsigned size, uint8_t op, uint8_t bits,
                         uint16_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (sizeof(HuffEntry) == 16 && offsetof(HuffEntry, value) == 8 && offsetof(HuffEntry, bits) == 1) {
        const uint64_t head = (uint64_t)op | ((uint64_t)bits << 8);
        const uint64_t tail = value;
        for (unsigned at = from; at < size; at += step) {
            char* d = (char*)(t + at);
            memcpy(d, &head, 8);
            memcpy(d + 8, &tail, 8);
        }
        return;
    }
#endif
    for (unsigned at = from; at < size; at += step) {
        t[at].op = op;
        t[at].bits = bits;
        t[at].next = nullptr;
        t[at].value = value;
    }
}
// Counts the codes of each length (in two halves, see below) and checks
// the lengths: HUFF_BAD_LENGTHS for lengths out of range or too many
// symbols, -1 for a code without symbols, HUFF_OK otherwise with the
// shortest and longest length.
int count_lengths(const unsigned* lengths, unsigned count, unsigned* low_count, unsigned* length_count, int& shortest,
                  int& longest) {
    // (Callers give at most 288 lengths of 0..16; anything else is refused
    // as over-subscribed rather than counted outside the arrays.)
    if (count > (unsigned)kMaxSymbols) return HUFF_BAD_LENGTHS;
    // Counted in two halves: the increments of one half need not wait for
    // those of the other, and the halves sort apart below.
    const unsigned half = count / 2;
    memset(low_count, 0, 32 * sizeof(unsigned));
    memset(length_count, 0, 32 * sizeof(unsigned));
    unsigned seen = 0;
    for (unsigned s = 0; s < half; s++) {
        low_count[lengths[s] & 31]++;
        length_count[lengths[half + s] & 31]++;
        seen |= lengths[s] | lengths[half + s];
    }
    if (count & 1) {
        length_count[lengths[count - 1] & 31]++;
        seen |= lengths[count - 1];
    }
    if (seen >= 32) return HUFF_BAD_LENGTHS;
    for (int len = kMaxLength + 1; len < 32; len++)
        if (low_count[len] | length_count[len]) return HUFF_BAD_LENGTHS;
    for (int len = 0; len <= kMaxLength; len++) length_count[len] += low_count[len];
    if (length_count[0] == count) return -1;
    shortest = 1;
    while (length_count[shortest] == 0) shortest++;
    longest = kMaxLength;
    while (length_count[longest] == 0) longest--;
    return HUFF_OK;
}

// The patterns of the longest length that no code takes, or -1 when the
// lengths oversubscribe the code.
int unused_patterns(const unsigned* length_count, int shortest, int longest) {
    int unused = 1 << shortest;
    for (int len = shortest; len < longest; len++, unused <<= 1) {
        unused -= (int)length_count[len];
        if (unused < 0) return -1;
    }
    unused -= (int)length_count[longest];
    return unused < 0 ? -1 : unused;
}

// The first-level width the lookup tables get: the width asked for, within
// the lengths there are, and no wider than the end-of-block code (which
// ends exactly at a table boundary).
inline int clamp_width(int width, int shortest, int longest) {
    if (width < shortest) width = shortest;
    if (width > longest) width = longest;
    return width;
}
}  // namespace

int huffman_code_shape(const unsigned* lengths, unsigned count, int* bits, int* widest_below_bound) {
    unsigned low_count[32], length_count[32];
    int shortest, longest;
    const int counted = count_lengths(lengths, count, low_count, length_count, shortest, longest);
    if (counted == HUFF_BAD_LENGTHS) return HUFF_BAD_LENGTHS;
    *widest_below_bound = 0;
    if (counted < 0) {
        *bits = 0;
        return HUFF_OK;
    }
    const int width = clamp_width(*bits, shortest, longest);
    *bits = width;
    const int unused = unused_patterns(length_count, shortest, longest);
    if (unused < 0) return HUFF_BAD_LENGTHS;
    // (A first level as wide as the shortest codes, which leave patterns
    // for longer ones, is made one bit wider.)
    int root = width == shortest && longest > shortest ? width + 1 : width;
    const int end_of_block = count > 256 ? (int)lengths[256] : kMaxLength;
    if (end_of_block > 0 && root > end_of_block) root = end_of_block;
    *bits = root;
    // A table below the first level is opened as wide as its first code
    // needs and widened no further than the width asked for.
    if (longest > root) *widest_below_bound = longest - root > width ? longest - root : width;
    return (unused != 0 && longest != 1) ? HUFF_INCOMPLETE : HUFF_OK;
}

int build_huffman_table(DosServices* dos, KeptTables* kept, const unsigned* lengths, unsigned count,
                        unsigned simple_count, const uint16_t* base, const uint8_t* extra, HuffEntry** table,
                        int* bits, int* widest_below) {
    int widest = 0;
    if (widest_below) *widest_below = 0;
    const unsigned half = count / 2;
    unsigned low_count[32], length_count[32];
    int shortest, longest;
    const int counted = count_lengths(lengths, count, low_count, length_count, shortest, longest);
    if (counted == HUFF_BAD_LENGTHS) return HUFF_BAD_LENGTHS;
    if (counted < 0) {
        *table = nullptr;
        *bits = 0;
        return HUFF_OK;
    }

    // The end-of-block code is made to end exactly at a table boundary.
    const int end_of_block = count > 256 ? (int)lengths[256] : kMaxLength;

    const int width = clamp_width(*bits, shortest, longest);
    *bits = width;

    // Over-subscription and completeness; the patterns no symbol takes
    // become dummy codes of the longest length.
    const int unused = unused_patterns(length_count, shortest, longest);
    if (unused < 0) return HUFF_BAD_LENGTHS;
    length_count[longest] += (unsigned)unused;

    // Symbols sorted by length, then by value.
    unsigned offset[kMaxLength + 2];
    offset[1] = 0;
    for (int len = 1; len < longest; len++) offset[len + 1] = offset[len] + length_count[len];
    const unsigned used = offset[longest] + length_count[longest] - (unsigned)unused;
    // Unused symbols are stored in one spare slot that never advances, so
    // that placing a symbol takes no branch.
    unsigned high_offset[kMaxLength + 2];
    for (int len = 1; len <= longest; len++) high_offset[len] = offset[len] + low_count[len];
    offset[0] = high_offset[0] = kMaxSymbols;
    unsigned sorted[kMaxSymbols + 1];
    for (unsigned s = 0; s < half; s++) {
        unsigned a = lengths[s], b = lengths[half + s];
        sorted[offset[a]] = s;
        offset[a] += a != 0;
        sorted[high_offset[b]] = half + s;
        high_offset[b] += b != 0;
    }
    if (count & 1) sorted[high_offset[lengths[count - 1]]] = count - 1;

    // Walk the codes in canonical order. `code` holds the current code with
    // its first bit in bit 0, so it is advanced in bit-reversed order.
    HuffEntry* level_table[kMaxLength];
    int level_width[kMaxLength + 1];     // [level + 1]; [0] stands for "no level"
    unsigned level_code[kMaxLength];     // code at which the level's table was opened
    level_width[0] = 0;
    level_code[0] = 0;
    int level = -1;
    int covered = 0;                     // code bits taken by the levels above this one
    unsigned code = 0;
    HuffEntry** chain = table;           // where the next table is hooked in
    HuffEntry* current = nullptr;        // the current level's table
    unsigned current_size = 0;
    unsigned next_symbol = 0;
    uint8_t entry_op = 0;
    uint16_t entry_value = 0;

    // The first-level table is filled by doubling: while its codes (the
    // shortest ones) are placed, only the first 2^len entries are kept up
    // to date, one entry per code, and they are copied upwards each time the
    // length grows; `root_span` is that part, 0 once the table is complete.
    // The result is what filling every matching entry gives.
    unsigned root_span = 0;
    unsigned root_size = 0;
    auto double_root = [&](unsigned upto) {
        while (root_span < upto) {
            memcpy(level_table[0] + root_span, level_table[0], root_span * sizeof(HuffEntry));
            root_span <<= 1;
        }
    };

    for (int len = shortest; len <= longest; len++) {
        for (unsigned left = length_count[len]; left > 0; left--) {
            // Open tables down to the level that holds a code of this length.
            while (len > covered + level_width[level + 1]) {
                if (level == 0 && root_span) {
                    double_root(root_size);
                    root_span = 0;
                }
                covered += level_width[level + 1];
                level++;
                int limit = longest - covered;
                if (limit > width) limit = width;
                int j = len - covered;
                unsigned patterns = 1u << j;
                if (patterns > left) {
                    // Too few codes of this length to fill a j-bit table:
                    // widen it while longer codes are needed to fill it.
                    patterns -= left;
                    int next_len = len;
                    while (++j < limit) {
                        patterns <<= 1;
                        if (patterns <= length_count[++next_len]) break;
                        patterns -= length_count[next_len];
                    }
                }
                if (covered + j > end_of_block && covered < end_of_block) j = end_of_block - covered;
                current_size = 1u << j;
                level_width[level + 1] = j;

                HuffEntry* block = take_table_block(dos, kept, j);
                if (!block) {
                    if (level > 0) free_huffman_table(dos, kept, level_table[0]);
                    return HUFF_NO_MEMORY;
                }
                *chain = block + 1;
                chain = &block->next;
                current = block + 1;
                level_table[level] = current;
                if (level == 0) {
                    root_span = 1u << len;
                    root_size = current_size;
                }

                if (level > 0) {
                    if (j > widest) widest = j;
                    level_code[level] = code;
                    HuffEntry link;
                    link.op = (uint8_t)(32 + j);
                    link.bits = (uint8_t)level_width[level];
                    link.next = current;
                    int parent_width = level_width[level];
                    unsigned at = (code & ((1u << covered) - 1)) >> (covered - parent_width);
                    level_table[level - 1][at] = link;
                }
            }

            const uint8_t entry_bits = (uint8_t)(len - covered);
            if (next_symbol >= used) {
                entry_op = OP_INVALID;  // a dummy code keeps the previous value
            } else {
                unsigned s = sorted[next_symbol++];
                if (s < simple_count) {
                    entry_op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry_value = (uint16_t)s;
                } else {
                    entry_op = extra[s - simple_count];
                    entry_value = base[s - simple_count];
                }
            }

            // The code fills every entry whose low bits match it.
            unsigned step = 1u << (len - covered);
            unsigned fill_size = current_size;
            if (level == 0 && root_span) {
                double_root(step);
                fill_size = step;
            }
            fill_entries(current, code >> covered, step, fill_size, entry_op, entry_bits, entry_value);

            unsigned mask = 1u << (len - 1);
            while (code & mask) {
                code ^= mask;
                mask >>= 1;
            }
            code ^= mask;

            // Back up over the tables this code completed.
            while ((code & ((1u << covered) - 1)) != level_code[level]) {
                level--;
                covered -= level_width[level + 1];
            }
        }
    }

    if (root_span) double_root(root_size);
    *bits = level_width[1];
    if (widest_below) *widest_below = widest;
    return (unused != 0 && longest != 1) ? HUFF_INCOMPLETE : HUFF_OK;
}

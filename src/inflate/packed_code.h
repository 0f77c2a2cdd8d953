// The packed tables of a code that the decoder's fast loop reads: one
// 32-bit word per entry, in one array, the first-level table at its start
// and the tables below it after it. They are made apart from the lookup
// tables of the step-by-step path, with a wider first level, so that
// nearly every code is found in one lookup.
//
// An entry: bits 0-7 the bits to drop (for a length or distance, its code
// bits and its extra bits together), bits 8-12 the code bits before the
// extra bits (for a link, the width of the table it leads to), bits 13-15
// the kind, bits 16-31 the value (for a link, where its table starts).
#pragma once
#include <stdint.h>

#include "core/status.h"

enum : uint32_t {
    PACKED_LITERAL = 1u << 13,
    PACKED_LINK = 1u << 14,
    PACKED_EXIT = 1u << 15,  // end of block or invalid: the fast loop stops there
    // The end-of-block code: an exit with the value 1 (an invalid code's
    // is 0), which the fast loop decodes itself.
    PACKED_END_OF_BLOCK = PACKED_EXIT | (1u << 16),
};

// One entry from the fields of a table entry. `max_extra` is the most extra
// bits a length (5) or a distance (13) has; 0 for a literal/length code of a
// block without distances, whose length codes are then left to the
// step-by-step path.
__attribute__((always_inline)) inline uint32_t packed_entry(unsigned op, unsigned bits, unsigned value,
                                                            bool literals, unsigned max_extra) {
    if (op == OP_LITERAL && literals) return PACKED_LITERAL | (value << 16) | (bits << 8) | bits;
    if (op <= max_extra && max_extra > 0) return (value << 16) | (bits << 8) | (bits + op);
    if (op == OP_END_OF_BLOCK) return PACKED_END_OF_BLOCK | (bits << 8) | bits;
    return PACKED_EXIT | (bits << 8);
}

inline uint32_t packed_link(unsigned offset, unsigned width, unsigned bits) {
    return PACKED_LINK | (offset << 16) | (width << 8) | bits;
}

// Where the packed tables of a code go, and what they hold.
struct PackedCode {
    uint32_t* entries;
    unsigned capacity;
    bool literals;       // the code has literals (a literal/length code)
    unsigned max_extra;  // as for packed_entry
};

// The widths of the first levels: fixed, so that the fast loop masks with
// constants. Three literals and the lookup of the next code must fit in
// one refill of its bit buffer.
enum : unsigned { PACKED_LIT_BITS = 11, PACKED_DIST_BITS = 8 };

// Writes the packed tables of the code of `lengths` (lengths the lookup
// table builder has accepted; symbols below `simple_count` are literals
// and the end-of-block code, the others take `base` and `extra`), with a
// first level of `root_bits` bits. False when the code is left to the
// step-by-step path: it does not fit in `capacity` entries, or leaves more
// patterns unused than are worth writing out.
bool build_packed_code(const unsigned* lengths, unsigned count, unsigned simple_count, const uint16_t* base,
                       const uint8_t* extra, const PackedCode& packed, unsigned root_bits);

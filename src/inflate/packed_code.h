// The packed copy of a code's lookup tables that the decoder's fast loop
// reads: one 32-bit word per entry, in one array, the first-level table at
// its start and the tables below it after it. The table builder writes it
// beside the tables it makes; the decoder can also pack existing tables.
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
    PACKED_EXIT = 1u << 15,  // end of block or invalid: left to the step-by-step path
};

// One entry from the fields of a table entry. `max_extra` is the most extra
// bits a length (5) or a distance (13) has; 0 for a literal/length code of a
// block without distances, whose length codes are then left to the
// step-by-step path.
inline uint32_t packed_entry(unsigned op, unsigned bits, unsigned value, bool literals, unsigned max_extra) {
    if (op == OP_LITERAL && literals) return PACKED_LITERAL | (value << 16) | (bits << 8) | bits;
    if (op <= max_extra && max_extra > 0) return (value << 16) | (bits << 8) | (bits + op);
    return PACKED_EXIT | (bits << 8);
}

inline uint32_t packed_link(unsigned offset, unsigned width, unsigned bits) {
    return PACKED_LINK | (offset << 16) | (width << 8) | bits;
}

// Where the builder writes the packed copy, and what it found.
struct PackedCode {
    uint32_t* entries;
    unsigned capacity;
    bool literals;       // the code has literals (a literal/length code)
    unsigned max_extra;  // as for packed_entry
    // Out:
    bool fits;           // everything was written
    int widest_below;    // widest table below the first level, 0 if none
};

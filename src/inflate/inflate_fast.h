// The decoder's fast loop for the common case: enough input buffered and
// room in the window for a longest match. It works on packed tables of the
// block's codes and hands back exactly the state that the step-by-step path
// would hold.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

#include "inflate/packed_code.h"

enum : unsigned {
    FAST_LIT_ENTRIES = 4096,
    FAST_DIST_ENTRIES = 1024,
};

// The packed tables of a block, in one array (the block's own, or the fixed
// code's in the decoder's record): FAST_LIT_ENTRIES literal/length entries,
// then FAST_DIST_ENTRIES distance entries, first levels of PACKED_LIT_BITS
// and PACKED_DIST_BITS. One pointer reaches both, which keeps the fast loop
// within the registers it has. (A block without a distance code has no
// length codes, and its distance table is never read.) `lookahead` is the
// first-level width of the step-by-step path's literal/length lookup
// table: how far that path reads past a code's start.
struct FastTables {
    const uint32_t* entries;
    unsigned lookahead;
};
static_assert(sizeof(InflateState::fixed_fast) == (FAST_LIT_ENTRIES + FAST_DIST_ENTRIES) * sizeof(uint32_t),
              "the record holds the fixed code's packed tables whole");

// Whether the fast loop can stand in for the step-by-step path whose lookup
// tables have these shapes: first-level widths, and the widest table below
// the first level of each code (see inflate_fast.cpp).
bool fast_loop_exact(int lit_bits, int lit_widest_below, int dist_bits, int dist_widest_below, bool has_dist);

// Decodes codes until the window is full and while the buffered input
// holds every bit the step-by-step path would read for them; stops at a
// code boundary, before an invalid code, or after the end-of-block code
// (then returns true). It starts from, and leaves in the record, the
// step-by-step bit buffer, bit count and window position (bit_buffer,
// bit_count, window_pos); the input is the byte source's buffer
// (input_next, input_left), of which it touches nothing else. A position
// of WINDOW_SIZE or more on return: the window is full, and the match that
// filled it ran on into the overhang behind it (up to a longest match and
// the overrun of its word copies) as far as the position less WINDOW_SIZE;
// the caller sends the window to the sink and moves that to the window's
// start. Nothing else is decoded once the window is full: the
// step-by-step path sends it there.
bool decode_fast(InflateState& inf, InputState& in, const FastTables& t);

// Reads code lengths of a dynamic block header while at least 8 input bytes
// are buffered: lengths[i..total) with `previous` the length a repeat code
// repeats; `b`, `k` as for decode_fast. Returns 0 when all are read, 1 for a
// repeat past `total`, -1 when the input ran short (the step-by-step loop
// goes on from i). What it hands back is exactly what the step-by-step loop
// would hold at the same point.
int read_code_lengths_fast(InputState& in, const HuffEntry* table, int table_bits, unsigned* lengths, unsigned total,
                           unsigned& i, unsigned& previous, uint32_t& b, int& k);

// Behind the window, room for a longest match that starts before its end
// and the 16 bytes a word copy may run past it; the input the fast loop
// needs.
static_assert(WINDOW_OVERHANG >= 258 + 16, "a longest match that starts before the window's end, and its overrun");
enum : int32_t { FAST_MIN_INPUT = 8 };

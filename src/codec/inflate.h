// The Deflate decoder: block loop, stored, fixed and dynamic blocks, through
// the 32 KB window into the output flush.
#pragma once
#include "core/global_state.h"

int inflate(GlobalState& g);
int decode_compressed_block(GlobalState& g, const HuffEntry* lit_table, const HuffEntry* dist_table,
                            int lit_bits, int dist_bits);
void free_fixed_tables(GlobalState& g);

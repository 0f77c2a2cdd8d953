// Multi-level Huffman lookup tables built from code lengths.
#pragma once
#include <stdint.h>

#include "core/records.h"

class DosServices;

// What the table builders return.
enum : int {
    HUFF_OK = 0,
    HUFF_INCOMPLETE = 1,   // the code leaves bit patterns unused (the tables are built)
    HUFF_BAD_LENGTHS = 2,  // the lengths oversubscribe the code, or are out of range
    HUFF_NO_MEMORY = 3,    // a table could not be allocated (nothing is left allocated)
};

// `widest_below`, when not null, gets the width of the widest table below
// the first level (0 if none).
// The tables' blocks come from `kept` where it holds one wide enough, and
// from the system otherwise; freed, they go back to `kept` (up to a limit)
// or to the system. With `kept` null, every block comes from the system and
// goes back there.
int build_huffman_table(DosServices* dos, KeptTables* kept, const unsigned* lengths, unsigned count,
                        unsigned simple_count, const uint16_t* base, const uint8_t* extra, HuffEntry** table,
                        int* bits, int* widest_below = nullptr);
// What build_huffman_table would return for these lengths, and the
// first-level width it would set in `bits`, without building anything;
// `widest_below_bound` gets a width that no table below the first level
// exceeds (0 if there are none).
int huffman_code_shape(const unsigned* lengths, unsigned count, int* bits, int* widest_below_bound);
void free_huffman_table(DosServices* dos, KeptTables* kept, HuffEntry* table);
// Every kept block goes back to the system.
void release_kept_tables(DosServices* dos, KeptTables& kept);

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

// The tables' blocks come from `kept` where it holds one wide enough, and
// from the system otherwise; freed, they go back to `kept` (up to a limit)
// or to the system. With `kept` null, every block comes from the system and
// goes back there.
int build_huffman_table(DosServices* dos, KeptTables* kept, const unsigned* lengths, unsigned count,
                        unsigned simple_count, const uint16_t* base, const uint8_t* extra, HuffEntry** table,
                        int* bits);
void free_huffman_table(DosServices* dos, KeptTables* kept, HuffEntry* table);
// Every kept block goes back to the system.
void release_kept_tables(DosServices* dos, KeptTables& kept);

struct PackedCode;
// The same, also writing the packed copy of the tables into `packed` (when
// not null) for the decoder's fast loop.
int build_huffman_table_packed(DosServices* dos, KeptTables* kept, const unsigned* lengths, unsigned count,
                               unsigned simple_count, const uint16_t* base, const uint8_t* extra, HuffEntry** table,
                               int* bits, PackedCode* packed);

// Multi-level Huffman lookup tables built from code lengths.
#pragma once
#include <stdint.h>

#include "core/records.h"

class DosServices;

int build_huffman_table(DosServices* dos, const unsigned* lengths, unsigned count, unsigned simple_count,
                        const uint16_t* base, const uint8_t* extra, HuffEntry** table, int* bits);
void free_huffman_table(DosServices* dos, HuffEntry* table);

struct PackedCode;
// The same, also writing the packed copy of the tables into `packed` (when
// not null) for the decoder's fast loop.
int build_huffman_table_packed(DosServices* dos, const unsigned* lengths, unsigned count, unsigned simple_count,
                               const uint16_t* base, const uint8_t* extra, HuffEntry** table, int* bits,
                               PackedCode* packed);

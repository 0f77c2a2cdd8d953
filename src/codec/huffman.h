// Multi-level Huffman lookup tables built from code lengths.
#pragma once
#include <stdint.h>

#include "core/records.h"

class DosServices;

int build_huffman_table(DosServices* dos, const unsigned* lengths, unsigned count, unsigned simple_count,
                        const uint16_t* base, const uint8_t* extra, HuffEntry** table, int* bits);
void free_huffman_table(DosServices* dos, HuffEntry* table);

// The blocks of the lookup tables. A code's tables are needed only while
// its block is decoded; the next block's tables are of much the same sizes.
// Freed blocks are therefore kept, chained by width as a code's tables are
// chained, and taken again, so that a run asks the system for a few blocks
// instead of a few per Deflate block (an allocator that hands freed memory
// back to the system would otherwise map, fault in and zero it again for
// every block).
#include "inflate/table_blocks.h"

#include "inflate/huffman.h"
#include "platform/dos_services.h"

namespace {
// Entries the kept blocks may hold together: a few codes' tables. More
// would only hold memory that the next codes do not ask for.
const uint32_t kKeptEntries = 8192;
const int kWidest = sizeof(KeptTables::by_width) / sizeof(KeptTables::by_width[0]) - 1;
}  // namespace

HuffEntry* take_table_block(DosServices* dos, KeptTables* kept, int width) {
    HuffEntry* block;
    for (int w = width; kept && w <= kWidest; w++) {
        if (HuffEntry* table = kept->by_width[w]) {
            block = table - 1;
            kept->by_width[w] = block->next;
            kept->entries -= 1u << w;
            block->next = nullptr;
            return block;
        }
    }
    block = (HuffEntry*)dos->allocate(((1u << width) + 1) * sizeof(HuffEntry));
    if (block) {
        block->bits = (uint8_t)width;
        block->next = nullptr;
    }
    return block;
}

void free_huffman_table(DosServices* dos, KeptTables* kept, HuffEntry* table) {
    while (table) {
        HuffEntry* block = table - 1;
        HuffEntry* next = block->next;
        const uint32_t entries = 1u << block->bits;
        if (kept && kept->entries + entries <= kKeptEntries) {
            block->next = kept->by_width[block->bits];
            kept->by_width[block->bits] = table;
            kept->entries += entries;
        } else {
            dos->release(block);
        }
        table = next;
    }
}

void release_kept_tables(DosServices* dos, KeptTables& kept) {
    for (HuffEntry*& chain : kept.by_width) {
        free_huffman_table(dos, nullptr, chain);
        chain = nullptr;
    }
    kept.entries = 0;
}

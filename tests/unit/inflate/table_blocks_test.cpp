// The blocks of the lookup tables: freed blocks are kept by width and taken
// again for tables no wider, only up to a limit, and all go back at the end.
#include "inflate/table_blocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "inflate/huffman.h"
#include "support/test_state.h"

namespace {

class TableBlocks : public ::testing::Test {
protected:
    TestState ts;
    FakeServices& fake = ts.fake;
    DosServices* dos = ts.g.dos;
    KeptTables kept{};

    // A table as the builder makes it: its entries behind the block's header.
    HuffEntry* take(int width) {
        HuffEntry* block = take_table_block(dos, &kept, width);
        EXPECT_NE(block, nullptr);
        return block ? block + 1 : nullptr;
    }
    static int width_of(const HuffEntry* table) { return table[-1].bits; }
};

TEST_F(TableBlocks, AFreedTableIsTakenAgainForTheNarrowestFit) {
    HuffEntry* narrow = take(3);
    HuffEntry* wide = take(5);
    EXPECT_EQ(fake.allocations, 2);
    EXPECT_EQ(fake.allocation_sizes, (std::vector<size_t>{9 * sizeof(HuffEntry), 33 * sizeof(HuffEntry)}));
    free_huffman_table(dos, &kept, narrow);
    free_huffman_table(dos, &kept, wide);
    EXPECT_EQ(fake.live_allocations, 2);  // kept, not given back
    EXPECT_EQ(kept.entries, 8u + 32u);

    HuffEntry* four = take(4);  // the five-bit block: the three-bit one is too narrow
    EXPECT_EQ(four, wide);
    EXPECT_EQ(width_of(four), 5);
    EXPECT_EQ(four[-1].next, nullptr);
    HuffEntry* three = take(3);
    EXPECT_EQ(three, narrow);
    EXPECT_EQ(fake.allocations, 2);
    EXPECT_EQ(kept.entries, 0u);
    HuffEntry* six = take(6);  // none kept: a new one
    EXPECT_EQ(fake.allocations, 3);
    EXPECT_EQ(width_of(six), 6);

    // A failed allocation gives null and keeps nothing back.
    fake.fail_allocation_at = fake.allocations + 1;
    EXPECT_EQ(take_table_block(dos, &kept, 2), nullptr);
    fake.fail_allocation_at = 0;

    for (HuffEntry* t : {four, three, six}) free_huffman_table(dos, &kept, t);
    release_kept_tables(dos, kept);
    EXPECT_EQ(fake.live_allocations, 0);
    EXPECT_EQ(kept.entries, 0u);
    HuffEntry* again = take(3);  // the store is empty and usable again
    EXPECT_EQ(fake.allocations, 5);
    free_huffman_table(dos, &kept, again);
    release_kept_tables(dos, kept);
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(TableBlocks, WhatIsKeptStaysWithinItsLimitTheRestGoesBack) {
    // Twenty nine-bit tables of one code, chained as the builder chains them.
    HuffEntry* first = nullptr;
    HuffEntry** chain = &first;
    for (int i = 0; i < 20; ++i) {
        HuffEntry* t = take(9);
        *chain = t;
        chain = &t[-1].next;
    }
    free_huffman_table(dos, &kept, first);
    EXPECT_GT(kept.entries, 0u);
    EXPECT_LE(kept.entries, 8192u);
    EXPECT_EQ(fake.live_allocations, (long)(kept.entries / 512));
    EXPECT_LT(fake.live_allocations, 20);
    release_kept_tables(dos, kept);
    EXPECT_EQ(fake.live_allocations, 0);
}

}  // namespace

// The static stub's allocator: blocks of every size hold what they were asked
// for without touching each other, released blocks come back, and a failed
// request changes nothing.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "platform/block_heap.h"

namespace {

void fill(void* block, size_t size, int seed) {
    for (size_t i = 0; i < size; ++i) ((uint8_t*)block)[i] = (uint8_t)(seed * 31 + i);
}

bool holds(const void* block, size_t size, int seed) {
    for (size_t i = 0; i < size; ++i)
        if (((const uint8_t*)block)[i] != (uint8_t)(seed * 31 + i)) return false;
    return true;
}

TEST(BlockHeap, BlocksOfEverySizeAreAlignedAndKeepTheirBytes) {
    // Sizes on both sides of every kept size, of the last kept one and of
    // the mapped ones, each filled whole before any is checked.
    std::vector<size_t> sizes = {0, 1, 15, 16, 17, 48, 49, 4080, 4081, 65537, 8196};
    for (size_t kept = 32; kept <= ((size_t)1 << 20); kept <<= 1) {
        sizes.push_back(kept - 16);
        sizes.push_back(kept - 15);
    }
    sizes.push_back((size_t)3 << 20);
    std::vector<void*> blocks;
    for (size_t i = 0; i < sizes.size(); ++i) {
        void* b = heap_allocate(sizes[i]);
        ASSERT_NE(b, nullptr) << sizes[i];
        EXPECT_EQ((uintptr_t)b % 16, 0u) << sizes[i];
        fill(b, sizes[i], (int)i);
        blocks.push_back(b);
    }
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_TRUE(holds(blocks[i], sizes[i], (int)i)) << sizes[i];
    for (void* b : blocks) heap_release(b);
    heap_release(nullptr);
}

TEST(BlockHeap, ReleasedBlocksAreReusedAndReallocationKeepsTheBytes) {
    void* a = heap_allocate(100);
    heap_release(a);
    void* b = heap_allocate(110);
    EXPECT_EQ(b, a) << "a released block of the same size comes back";

    fill(b, 110, 1);
    EXPECT_EQ(heap_reallocate(b, 10), b) << "shrinking keeps the block";
    void* grown = heap_reallocate(b, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(holds(grown, 110, 1));
    void* mapped = heap_reallocate(grown, (size_t)2 << 20);
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(holds(mapped, 110, 1));
    fill(mapped, (size_t)2 << 20, 2);

    errno = 0;
    EXPECT_EQ(heap_reallocate(mapped, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_TRUE(holds(mapped, (size_t)2 << 20, 2)) << "a failed reallocation leaves the block as it was";
    errno = 0;
    EXPECT_EQ(heap_allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    heap_release(mapped);

    void* fresh = heap_reallocate(nullptr, 64);
    ASSERT_NE(fresh, nullptr);
    heap_release(fresh);
}

}  // namespace

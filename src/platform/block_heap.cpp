#include "platform/block_heap.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

namespace {

// Every block starts with the room behind its header; 16 bytes keep what
// follows aligned as the C library's blocks are.
struct alignas(16) BlockHeader {
    size_t room;
};
constexpr size_t kHeader = sizeof(BlockHeader);

// Kept sizes, header included: 32 bytes doubled up to 1 MiB. Larger blocks
// are mapped and unmapped one by one.
constexpr int kKeptSizes = 16;
constexpr size_t kSmallest = 32;
constexpr size_t kLargestKept = kSmallest << (kKeptSizes - 1);
// Kept blocks are cut from runs this long (or the block's own size).
constexpr size_t kRun = (size_t)256 << 10;

struct Heap {
    void* released[kKeptSizes];  // released blocks of each size, linked through their rooms
    uint8_t* run;                // the rest of the run being cut
    size_t run_left;
};
Heap g_heap;

void* map(size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

}  // namespace

void* heap_allocate(size_t size) {
    // Beyond half the address space no mapping can succeed, and the sums
    // below could wrap.
    if (size > SIZE_MAX / 4) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t total = size + kHeader;
    BlockHeader* h;
    if (total > kLargestKept) {
        total = (total + 4095) & ~(size_t)4095;
        h = (BlockHeader*)map(total);
        if (!h) return nullptr;
    } else {
        int kind = 0;
        while ((kSmallest << kind) < total) ++kind;
        total = kSmallest << kind;
        if (g_heap.released[kind]) {
            h = (BlockHeader*)g_heap.released[kind];
            g_heap.released[kind] = *(void**)(h + 1);
        } else {
            if (g_heap.run_left < total) {
                size_t length = total > kRun ? total : kRun;
                uint8_t* run = (uint8_t*)map(length);
                if (!run) return nullptr;
                g_heap.run = run;
                g_heap.run_left = length;
            }
            h = (BlockHeader*)g_heap.run;
            g_heap.run += total;
            g_heap.run_left -= total;
        }
    }
    h->room = total - kHeader;
    return h + 1;
}

void heap_release(void* block) {
    if (!block) return;
    BlockHeader* h = (BlockHeader*)block - 1;
    size_t total = h->room + kHeader;
    if (total > kLargestKept) {
        munmap(h, total);
        return;
    }
    int kind = 0;
    while ((kSmallest << kind) < total) ++kind;
    *(void**)block = g_heap.released[kind];
    g_heap.released[kind] = h;
}

void* heap_reallocate(void* block, size_t size) {
    if (!block) return heap_allocate(size);
    size_t room = ((BlockHeader*)block - 1)->room;
    if (size <= room) return block;
    void* moved = heap_allocate(size);
    if (!moved) return nullptr;
    memcpy(moved, block, room);
    heap_release(block);
    return moved;
}

#ifdef WEXOR_C_LIBRARY_MUSL
// The static stub's C library takes these in place of its own allocator,
// for its own few uses (the time zone) as well as the program's.
extern "C" {
void* malloc(size_t size) { return heap_allocate(size); }
void* realloc(void* block, size_t size) { return heap_reallocate(block, size); }
void free(void* block) { heap_release(block); }
void* calloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = heap_allocate(count * size);
    if (block) memset(block, 0, count * size);
    return block;
}
}
#endif

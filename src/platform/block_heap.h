// The static stub's memory: blocks in sixteen sizes that are kept for reuse
// when released, larger ones mapped from the system each on its own. The
// program asks for a few buffers that live the whole run and, member after
// member, for small ones of similar sizes; a general allocator's bookkeeping
// for every other pattern is several kilobytes of code that each shipped
// file would carry. (The glibc stub uses the C library's, which the system
// has loaded anyway.)
#pragma once

#include <stddef.h>

// Like malloc, realloc and free: null (and errno ENOMEM) when the system
// has no more memory, the old block left untouched by a failed reallocation.
void* heap_allocate(size_t size);
void* heap_reallocate(void* block, size_t size);
void heap_release(void* block);

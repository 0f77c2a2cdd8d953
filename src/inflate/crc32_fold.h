// Carry-less multiplication folding of the CRC-32 register over whole
// 16-byte blocks, where the processor has the instruction (x86-64 PCLMULQDQ,
// and VPCLMULQDQ for two blocks per instruction).
// Works on the raw register (no pre- or post-complement).
#pragma once
#include <stddef.h>
#include <stdint.h>

// How this build and this processor can fold.
enum : int {
    CRC32_FOLD_NONE = 0,
    CRC32_FOLD_NARROW = 1,  // one 16-byte block per multiplication
    CRC32_FOLD_WIDE = 2,    // two blocks per multiplication as well
};
// Asks the processor each time: not for a loop.
int crc32_fold_level();
// Folds `length` bytes (a multiple of 16, at least 64) into `reg` and returns
// the new register. Only call from CRC32_FOLD_NARROW up.
uint32_t crc32_fold(uint32_t reg, const uint8_t* data, size_t length);
// The same, for a multiple of 16 of at least 128 bytes; only at
// CRC32_FOLD_WIDE.
uint32_t crc32_fold_wide(uint32_t reg, const uint8_t* data, size_t length);

// Carry-less multiplication folding of the CRC-32 register over whole
// 16-byte blocks, where the processor has the instruction (x86-64 PCLMULQDQ).
// Works on the raw register (no pre- or post-complement).
#pragma once
#include <stddef.h>
#include <stdint.h>

// True when this build and this processor can fold.
bool crc32_fold_supported();
// Folds `length` bytes (a multiple of 16, at least 64) into `reg` and returns
// the new register. Only call when crc32_fold_supported().
uint32_t crc32_fold(uint32_t reg, const uint8_t* data, size_t length);

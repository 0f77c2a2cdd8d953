// Little-endian field readers for raw archive bytes, and the number formatter
// with its four rotating buffers (so that one message can show four numbers).
#pragma once
#include <stdint.h>
#include <string.h>

struct GlobalState;

inline uint32_t get_u16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

inline uint32_t get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The 64-bit value at p when it fits 32 bits, else all ones.
inline uint32_t get_u64_narrow(const uint8_t* p) {
    if (p[4] | p[5] | p[6] | p[7]) return 0xFFFFFFFFu;
    return get_u32(p);
}

// Prints `value` with the format "%" prefix "l" conversion (conversion "d"
// when null) into the next of the four buffers and returns it.
const char* format_number(GlobalState& g, int32_t value, const char* prefix, const char* conversion);

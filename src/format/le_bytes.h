// Little-endian loads and stores of the archive's fields on raw bytes:
// records are read and built byte by byte, never by laying structures over
// memory.
#pragma once
#include <stdint.h>
#include <string.h>

inline uint32_t get_u16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

// In one load where the machine allows it: the compiler then sees how small
// it is and inlines it.
inline uint32_t get_u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// Eight bytes at p as one little-endian word, in one load where the machine
// allows it (the decoder's and the CRC's word-at-a-time paths).
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint64_t get_u64(const uint8_t* p) { return load_le64(p); }

// The 64-bit value at p when it fits 32 bits, else all ones.
inline uint32_t get_u64_narrow(const uint8_t* p) {
    if (p[4] | p[5] | p[6] | p[7]) return 0xFFFFFFFFu;
    return get_u32(p);
}

// The low 16, 32 or 64 bits of v at p.
inline void put_u16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

inline void put_u64(uint8_t* p, uint64_t v) {
    put_u32(p, (uint32_t)v);
    put_u32(p + 4, (uint32_t)(v >> 32));
}

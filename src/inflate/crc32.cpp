// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, register preset
// to all ones, result complemented).
//
// The table is built once per run on the heap and belongs to the decoder's
// record, which also notes whether the processor folds. Besides the byte
// table that crc32_table hands out, the same allocation holds fifteen more
// tables for taking 16 bytes per step, and four tables that advance a
// register over 512 zero bytes, so that four lanes of a buffer can be
// checksummed side by side and joined: the lookups of one lane then
// overlap those of the others instead of waiting for them. Where the
// processor multiplies without carry, whole 16-byte blocks are folded by
// that instead (crc32_fold.cpp), two at a time where it can.
#include "inflate/crc32.h"

#include <string.h>

#include "inflate/crc32_fold.h"
#include "format/le_bytes.h"
#include "platform/dos_services.h"

namespace {

const uint32_t kPolynomial = 0xEDB88320u;
// Bytes per lane when lanes are taken side by side.
const size_t kLane = 512;
// Byte tables 0..15, then the four tables of the 512-byte advance.
const int kSliceTables = 16;
const int kTableCount = kSliceTables + 4;
const size_t kTableBytes = (size_t)kTableCount * 256 * sizeof(uint32_t);

// Product of two register values as polynomials modulo the CRC polynomial,
// both in reflected form (bit 31 is x^0).
uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t p = 0;
    for (int i = 0; i < 32; i++) {
        if (a & 0x80000000u) p ^= b;
        a <<= 1;
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return p;
}

// x^(8n) modulo the polynomial: what feeding n zero bytes multiplies by.
uint32_t zero_bytes_operator(size_t n) {
    uint32_t result = 0x80000000u;  // x^0
    uint32_t square = 0x00800000u;  // x^8
    while (n) {
        if (n & 1) result = multiply_mod(result, square);
        square = multiply_mod(square, square);
        n >>= 1;
    }
    return result;
}

void fill_tables(uint32_t* t) {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[n] = c;
    }
    // Table s gives the effect of a byte followed by s zero bytes.
    for (int s = 1; s < kSliceTables; s++)
        for (int n = 0; n < 256; n++) {
            uint32_t prev = t[(s - 1) * 256 + n];
            t[s * 256 + n] = (prev >> 8) ^ t[prev & 0xFF];
        }
    // Advancing over kLane zero bytes is linear in the register: one
    // table per register byte.
    uint32_t op = zero_bytes_operator(kLane);
    uint32_t* z = t + kSliceTables * 256;
    for (int k = 0; k < 4; k++)
        for (uint32_t v = 0; v < 256; v++) z[k * 256 + v] = multiply_mod(v << (8 * k), op);
}

inline uint32_t bytes_step(const uint32_t* t, uint32_t c, const uint8_t* p, size_t n) {
    while (n--) c = t[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

// Eight bytes of a little-endian word through tables base..base-7. (Table
// addresses are formed as pointers, so that each lookup is one load with a
// constant displacement.)
inline uint32_t word_step(const uint32_t* t, uint64_t v, int base) {
    const uint32_t* s = t + base * 256;
    uint32_t lo = (uint32_t)v, hi = (uint32_t)(v >> 32);
    return s[lo & 0xFF] ^ (s - 256)[(lo >> 8) & 0xFF] ^ (s - 512)[(lo >> 16) & 0xFF] ^ (s - 768)[lo >> 24] ^
           (s - 1024)[hi & 0xFF] ^ (s - 1280)[(hi >> 8) & 0xFF] ^ (s - 1536)[(hi >> 16) & 0xFF] ^
           (s - 1792)[hi >> 24];
}

inline uint32_t sixteen_step(const uint32_t* t, uint32_t c, const uint8_t* p) {
    return word_step(t, load_le64(p) ^ c, 15) ^ word_step(t, load_le64(p + 8), 7);
}

inline uint32_t advance_lane(const uint32_t* t, uint32_t c) {
    const uint32_t* z = t + kSliceTables * 256;
    return z[c & 0xFF] ^ z[256 + ((c >> 8) & 0xFF)] ^ z[512 + ((c >> 16) & 0xFF)] ^ z[768 + (c >> 24)];
}

// The raw register (no complements) over n bytes, by tables: four
// lanes side by side while there are enough bytes, then one.
uint32_t register_by_tables(const uint32_t* t, uint32_t c, const uint8_t* p, size_t n) {
    while (n >= 4 * kLane) {
        uint32_t a = c, b = 0, d = 0, e = 0;
        for (size_t i = 0; i < kLane; i += 16) {
            a = sixteen_step(t, a, p + i);
            b = sixteen_step(t, b, p + kLane + i);
            d = sixteen_step(t, d, p + 2 * kLane + i);
            e = sixteen_step(t, e, p + 3 * kLane + i);
        }
        c = advance_lane(t, advance_lane(t, advance_lane(t, a) ^ b) ^ d) ^ e;
        p += 4 * kLane;
        n -= 4 * kLane;
    }
    while (n >= 16) {
        c = sixteen_step(t, c, p);
        p += 16;
        n -= 16;
    }
    return bytes_step(t, c, p, n);
}

// Without a table (never in a run: the extraction driver builds it first),
// the bit-by-bit definition still gives the right value.
uint32_t register_by_bits(uint32_t c, const uint8_t* p, size_t n) {
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    }
    return c;
}

}  // namespace

const uint32_t* crc32_table(InflateState& inf, DosServices* dos) {
    if (inf.crc_table) return inf.crc_table;
    uint32_t* t = (uint32_t*)dos->allocate(kTableBytes);
    if (!t) return nullptr;
    fill_tables(t);
    inf.crc_table = t;
    // Asked once, here: the question costs far more than a window's CRC.
    inf.crc_folding = crc32_fold_level();
    return t;
}

void release_crc32_table(InflateState& inf, DosServices* dos) {
    if (!inf.crc_table) return;
    dos->release((void*)inf.crc_table);
    inf.crc_table = nullptr;
}

uint32_t crc32_update_portable(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length) {
    if (!buffer) return 0;
    if (length == 0) return crc_in;
    uint32_t c = ~crc_in;
    c = table ? register_by_tables(table, c, buffer, length) : register_by_bits(c, buffer, length);
    return ~c;
}

namespace {

// Whole blocks by folding (the narrow way, or the wide one where `wide`),
// the rest by the tables.
inline uint32_t update_folding(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length,
                               bool wide) {
    if (!buffer) return 0;
    if (length == 0) return crc_in;
    uint32_t c = ~crc_in;
    if (length >= 64) {
        size_t whole = length & ~(size_t)15;
        c = wide && whole >= 128 ? crc32_fold_wide(c, buffer, whole) : crc32_fold(c, buffer, whole);
        buffer += whole;
        length -= whole;
    }
    c = table ? register_by_tables(table, c, buffer, length) : register_by_bits(c, buffer, length);
    return ~c;
}

}  // namespace

uint32_t crc32_update_hardware(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length) {
    return update_folding(table, crc_in, buffer, length, false);
}

uint32_t crc32_update_wide(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length) {
    return update_folding(table, crc_in, buffer, length, true);
}

bool crc32_hardware_available() { return crc32_fold_level() >= CRC32_FOLD_NARROW; }
bool crc32_wide_available() { return crc32_fold_level() >= CRC32_FOLD_WIDE; }

void crc32_allow_hardware(InflateState& inf, bool allow) { inf.crc_folding = allow ? crc32_fold_level() : 0; }

uint32_t crc32_update(const InflateState& inf, uint32_t crc_in, const uint8_t* buffer, size_t length) {
    if (inf.crc_folding)
        return update_folding(inf.crc_table, crc_in, buffer, length, inf.crc_folding >= CRC32_FOLD_WIDE);
    return crc32_update_portable(inf.crc_table, crc_in, buffer, length);
}

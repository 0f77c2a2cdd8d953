#include "inflate/crc32_fold.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>

// The constants are x^n mod P for the ZIP polynomial, bit-reflected and
// shifted left by one (the product of two reflected operands comes out one
// bit short): n = 8*128+32 and 8*128-32 fold eight blocks 128 bytes ahead,
// 4*128+32 and 4*128-32 fold four blocks 64 bytes ahead, 128+32 and 128-32
// fold one block 16 bytes ahead, 64 folds the last 64 bits into 32; then
// the Barrett step with P itself and x^64 / P.
namespace {
const uint64_t kFold8Low = 0x1e88ef372, kFold8High = 0x14a7fe880;
const uint64_t kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
const uint64_t kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;
const uint64_t kFold64 = 0x163cd6124;
const uint64_t kPoly = 0x1db710641, kMu = 0x1f7011641;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds the whole 16-byte blocks that are left into `x`, then reduces it
// to the 32-bit register.
__attribute__((target("pclmul,sse2"))) inline uint32_t fold_tail(__m128i x, const __m128i* q, size_t n) {
    const __m128i k = _mm_set_epi64x((long long)kFold1High, (long long)kFold1Low);
    while (n >= 16) {
        x = _mm_xor_si128(fold(x, k), _mm_loadu_si128(q));
        q++;
        n -= 16;
    }
    // 128 bits to 96: the low half times x^(128-32), added to the high half.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k, 0x10));
    // 96 bits to 64.
    const __m128i k64 = _mm_set_epi64x(0, (long long)kFold64);
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00));
    // Barrett reduction of the remaining 64 bits to the 32-bit register.
    const __m128i kb = _mm_set_epi64x((long long)kMu, (long long)kPoly);
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), kb, 0x10), mask32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, kb, 0x00));
    return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x, 4));
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i fold_wide(__m256i x, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

// Whether the system saves the 256-bit registers across a switch of tasks:
// without that, the processor's instructions for them must not be used.
bool wide_registers_kept() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6) == 6;
}
}  // namespace

int crc32_fold_level() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_PCLMUL)) return CRC32_FOLD_NONE;
    if (__get_cpuid_max(0, nullptr) < 7) return CRC32_FOLD_NARROW;
    __cpuid_count(7, 0, a, b, c, d);
    if ((b & bit_AVX2) && (c & bit_VPCLMULQDQ) && wide_registers_kept()) return CRC32_FOLD_WIDE;
    return CRC32_FOLD_NARROW;
}

__attribute__((target("pclmul,sse2"))) uint32_t crc32_fold(uint32_t reg, const uint8_t* p, size_t n) {
    const __m128i* q = (const __m128i*)p;
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128((int)reg));
    __m128i x1 = _mm_loadu_si128(q + 1);
    __m128i x2 = _mm_loadu_si128(q + 2);
    __m128i x3 = _mm_loadu_si128(q + 3);
    q += 4;
    n -= 64;
    __m128i k = _mm_set_epi64x((long long)kFold4High, (long long)kFold4Low);
    // Four independent lanes keep the multiplier busy while each product
    // waits for its predecessor.
    while (n >= 64) {
        x0 = _mm_xor_si128(fold(x0, k), _mm_loadu_si128(q));
        x1 = _mm_xor_si128(fold(x1, k), _mm_loadu_si128(q + 1));
        x2 = _mm_xor_si128(fold(x2, k), _mm_loadu_si128(q + 2));
        x3 = _mm_xor_si128(fold(x3, k), _mm_loadu_si128(q + 3));
        q += 4;
        n -= 64;
    }
    const __m128i k1 = _mm_set_epi64x((long long)kFold1High, (long long)kFold1Low);
    __m128i x = _mm_xor_si128(fold(x0, k1), x1);
    x = _mm_xor_si128(fold(x, k1), x2);
    x = _mm_xor_si128(fold(x, k1), x3);
    return fold_tail(x, q, n);
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint32_t crc32_fold_wide(uint32_t reg, const uint8_t* p,
                                                                          size_t n) {
    const __m256i* q = (const __m256i*)p;
    __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(q), _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)reg)));
    __m256i y1 = _mm256_loadu_si256(q + 1);
    __m256i y2 = _mm256_loadu_si256(q + 2);
    __m256i y3 = _mm256_loadu_si256(q + 3);
    q += 4;
    n -= 128;
    // Four registers of two blocks each: eight lanes, 128 bytes a step.
    const __m256i k8 = _mm256_set_epi64x((long long)kFold8High, (long long)kFold8Low, (long long)kFold8High,
                                         (long long)kFold8Low);
    while (n >= 128) {
        y0 = _mm256_xor_si256(fold_wide(y0, k8), _mm256_loadu_si256(q));
        y1 = _mm256_xor_si256(fold_wide(y1, k8), _mm256_loadu_si256(q + 1));
        y2 = _mm256_xor_si256(fold_wide(y2, k8), _mm256_loadu_si256(q + 2));
        y3 = _mm256_xor_si256(fold_wide(y3, k8), _mm256_loadu_si256(q + 3));
        q += 4;
        n -= 128;
    }
    // The eight lanes in the order of their bytes, folded into one.
    const __m128i k1 = _mm_set_epi64x((long long)kFold1High, (long long)kFold1Low);
    const __m256i lanes[4] = {y0, y1, y2, y3};
    __m128i x = _mm256_castsi256_si128(y0);
    x = _mm_xor_si128(fold(x, k1), _mm256_extracti128_si256(y0, 1));
    for (int i = 1; i < 4; i++) {
        x = _mm_xor_si128(fold(x, k1), _mm256_castsi256_si128(lanes[i]));
        x = _mm_xor_si128(fold(x, k1), _mm256_extracti128_si256(lanes[i], 1));
    }
    return fold_tail(x, (const __m128i*)q, n);
}

#else

int crc32_fold_level() { return CRC32_FOLD_NONE; }
uint32_t crc32_fold(uint32_t reg, const uint8_t*, size_t) { return reg; }
uint32_t crc32_fold_wide(uint32_t reg, const uint8_t*, size_t) { return reg; }

#endif

#include "inflate/crc32_fold.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>

// The constants are x^n mod P for the ZIP polynomial, bit-reflected and
// shifted left by one (the product of two reflected operands comes out one
// bit short): n = 4*128+32 and 4*128-32 fold four blocks 64 bytes ahead,
// 128+32 and 128-32 fold one block 16 bytes ahead, 64 folds the last 64
// bits into 32; then the Barrett step with P itself and x^64 / P.
namespace {
const uint64_t kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
const uint64_t kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;
const uint64_t kFold64 = 0x163cd6124;
const uint64_t kPoly = 0x1db710641, kMu = 0x1f7011641;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}
}  // namespace

bool crc32_fold_supported() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & bit_PCLMUL) != 0;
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
    k = _mm_set_epi64x((long long)kFold1High, (long long)kFold1Low);
    __m128i x = _mm_xor_si128(fold(x0, k), x1);
    x = _mm_xor_si128(fold(x, k), x2);
    x = _mm_xor_si128(fold(x, k), x3);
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

#else

bool crc32_fold_supported() { return false; }
uint32_t crc32_fold(uint32_t reg, const uint8_t*, size_t) { return reg; }

#endif

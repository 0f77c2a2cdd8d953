// The decoder's fast loop. Until the window is full (a code that starts
// before its end may run on into the overhang behind it), and while the
// buffered input can keep 56 to 63 bits in a 64-bit buffer (refilled a word
// at a time while 8 bytes are left), it takes up to three literals per
// refill and copies matches in words; a checked loop takes the last bytes
// of the input and the last codes before the window's end, code by code.
// It never reads past the buffered input and never flushes; it
// decodes the end-of-block code and stops after it, and leaves invalid
// codes, unconsumed, to the step-by-step path, which decodes them as it
// decodes everything else.
//
// What it hands back must be what the step-by-step path would hold. That
// path fetches a byte only when a lookup or an extra-bits field needs more
// bits than it holds, so after a code it may hold bytes that reach beyond
// the code. The fast loop gives back every whole byte it has not consumed,
// except those the step-by-step path had fetched before the loop began; the
// next lookup of the step-by-step path then fetches the same bytes that it
// would have fetched anyway, provided that no lookup of the codes decoded
// here reached further past its code's end than that next first-level
// lookup reaches. fast_loop_exact checks exactly that on the shapes of
// that path's lookup tables: no distance table and no table below the first
// level may be wider than the literal/length first level plus one bit.
// Tables of real encoders always pass; odd hand-made ones are decoded step
// by step. (The loop's own packed tables have other shapes: they decide
// nothing about the bytes fetched.)
#include "inflate/inflate_fast.h"

#include <string.h>

#include "inflate/inflate.h"

#include "format/le_bytes.h"

namespace {

const unsigned kWindow = WINDOW_SIZE;

const uint32_t kLiteral = PACKED_LITERAL;
const uint32_t kLink = PACKED_LINK;
const uint32_t kExit = PACKED_EXIT;

inline unsigned code_bits(uint32_t e) { return (e >> 8) & 0x1f; }
inline unsigned value_of(uint32_t e) { return e >> 16; }

__attribute__((always_inline)) inline void copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    memcpy(&v, src, 8);
    memcpy(dst, &v, 8);
}

// Copies `len` bytes upwards in 16-byte steps, writing up to 15 bytes past
// the end (the caller restores them). Correct when the source lies 8 or more
// bytes below the destination (each word then reads only bytes already
// final, or past the end bytes that are put back) and whenever it lies above
// it (every word is read before anything that overlaps it is written).
__attribute__((always_inline)) inline void copy_words(uint8_t* dst, const uint8_t* src, unsigned len) {
    uint8_t* const end = dst + len;
    do {
        copy8(dst, src);
        copy8(dst + 8, src + 8);
        dst += 16;
        src += 16;
    } while (dst < end);
}

// A match whose source lies below the destination in the window.
__attribute__((always_inline)) inline void copy_match_below(uint8_t* dst, size_t dist, unsigned len) {
    if (dist >= 8) {
        copy_words(dst, dst - dist, len);
    } else if (dist == 1) {
        uint8_t* const end = dst + len;
        uint64_t v = 0x0101010101010101ull * dst[-1];
        do {
            memcpy(dst, &v, 8);
            memcpy(dst + 8, &v, 8);
            dst += 16;
        } while (dst < end);
    } else {
        // A short period: the first bytes one at a time, then words taken
        // from a multiple of the period at least 8 back.
        uint8_t* const end = dst + len;
        const uint8_t* src = dst - dist;
        unsigned head = len < 8 ? len : 8;
        for (unsigned i = 0; i < head; i++) dst[i] = src[i];
        size_t step = dist * ((8 + dist - 1) / dist);
        for (uint8_t* d = dst + 8; d < end; d += 8) copy8(d, d - step);
    }
}

__attribute__((always_inline)) inline void copy_match(uint8_t* window, uint8_t* dst, size_t dist, unsigned len) {
    uint8_t* end = dst + len;
    // The bytes behind the match are older history that a long distance may
    // still reach: keep them from the word copy's overrun.
    uint64_t behind0, behind1;
    memcpy(&behind0, end, 8);
    memcpy(&behind1, end + 8, 8);
    const size_t pos = (size_t)(dst - window);
    const size_t src = (pos - dist) & (kWindow - 1);
    if (__builtin_expect(dist >= 8 && src + len <= kWindow - 16, 1)) {
        // Below the destination by 8 or more, or above it (the source then
        // lies in the upper part of the window, where older history is):
        // whole words either way, and nothing read past the window.
        copy_words(dst, window + src, len);
    } else if (dist <= pos) {
        copy_match_below(dst, dist, len);
    } else {
        // Above the destination and running on past the window's end to its
        // start.
        // (Byte steps: upwards from above the destination is what a block
        // move does, and no call is made from the loop.)
        size_t first = kWindow - src;
        if (first > len) first = len;
        for (size_t i = 0; i < first; i++) dst[i] = window[src + i];
        if (first < len) copy_match_below(dst + first, dist, len - (unsigned)first);
    }
    memcpy(end, &behind0, 8);
    memcpy(end + 8, &behind1, 8);
}

}  // namespace

bool fast_loop_exact(int lit_bits, int lit_widest_below, int dist_bits, int dist_widest_below, bool has_dist) {
    // Three first-level literals and a lookup must fit in one refill.
    if (lit_bits < 1 || lit_bits > 14) return false;
    const int widest = lit_bits + 1;
    if (lit_widest_below > widest) return false;
    if (has_dist && (dist_bits < 1 || dist_bits > widest || dist_widest_below > widest)) return false;
    return true;
}

bool decode_fast(InflateState& inf, InputState& source, const FastTables& t) {
    const uint8_t* in = source.input_next;
    const uint8_t* const in_start = in;
    const uint8_t* const in_end = in + source.input_left;
    uint8_t* const window = inf.window;
    const unsigned w_in = inf.window_pos;
    uint8_t* out = window + w_in;
    // (The distance entries are read at a fixed offset from the others: no
    // register of its own for their table.)
    const uint32_t* const lit = t.entries;
    const uint64_t lit_mask = ((uint64_t)1 << PACKED_LIT_BITS) - 1;
    const uint64_t dist_mask = ((uint64_t)1 << PACKED_DIST_BITS) - 1;
    uint64_t bb = inf.bit_buffer;
    // Only the low byte of `bits` counts: whole entries are subtracted, and
    // their drop count is their low byte.
    uint32_t bits = (uint32_t)inf.bit_count;
    bool ended = false;
    inf.inflate_fast_runs++;

    // (A count below zero: the step-by-step path has read past the end of
    // the input, and only it knows how that ends.)
    if (inf.bit_count < 0) return false;
    // The loop runs while the output stands below this, where three
    // literals may still fill the window but not run on past it, and ends
    // at once when the input ran short. (A match may run on into the
    // overhang.)
    if (in_end - in >= FAST_MIN_INPUT && w_in < kWindow - 2) {
        const uint8_t* const in_limit = in_end - FAST_MIN_INPUT;
        uint8_t* out_stop = window + kWindow - 2;
        // Back to 56 or more bits, a word at a time while 8 bytes are left;
        // the last bytes are left to the checked loop below.
        auto refill = [&]() {
            if (__builtin_expect(in <= in_limit, 1)) {
                bb |= load_le64(in) << (uint8_t)bits;
                in += 7 - (((uint8_t)bits >> 3) & 7);
                bits |= 56;
                return;
            }
            out_stop = window;
        };

        refill();
        uint32_t e = lit[bb & lit_mask];
        for (;;) {
            // Here at least 56 bits are held and `e` is the first-level
            // entry of the next code, nothing of it consumed.
            if (e & kLiteral) {
                // Up to three literals: three first-level codes and the
                // next lookup fit in 56 bits.
                bb >>= (uint8_t)e;
                bits -= e;
                *out++ = (uint8_t)(e >> 16);
                e = lit[bb & lit_mask];
                if (e & kLiteral) {
                    bb >>= (uint8_t)e;
                    bits -= e;
                    *out++ = (uint8_t)(e >> 16);
                    e = lit[bb & lit_mask];
                    if (e & kLiteral) {
                        bb >>= (uint8_t)e;
                        bits -= e;
                        *out++ = (uint8_t)(e >> 16);
                        e = lit[bb & lit_mask];
                    }
                }
                refill();
                if (out >= out_stop) break;
                continue;
            }
            // A length (or a longer code): nothing is committed until the
            // whole code, distance included, is known to be valid.
            // (`nb` is the bit count once the code is taken: whole entries
            // are subtracted from it as from `bits`.)
            uint64_t cb = bb;
            uint32_t nb = bits;
            if (__builtin_expect((e & (kLink | kExit)) != 0, 0)) {
                while (e & kLink) {
                    cb >>= (uint8_t)e;
                    nb -= e;
                    e = lit[value_of(e) + (cb & (((uint64_t)1 << code_bits(e)) - 1))];
                }
                if (e & kExit) {
                    // The step-by-step path reads nothing past the end of
                    // its end-of-block code: what is handed back below
                    // is what it holds after it.
                    if (e >> 16 == PACKED_END_OF_BLOCK >> 16) {
                        bb = cb >> (uint8_t)e;
                        bits = nb - e;
                        ended = true;
                    }
                    break;
                }
                if (e & kLiteral) {
                    bb = cb >> (uint8_t)e;
                    bits = nb - e;
                    *out++ = (uint8_t)(e >> 16);
                    e = lit[bb & lit_mask];
                    refill();
                    if (out >= out_stop) break;
                    continue;
                }
            }
            // (A block without a distance code has no length codes: its
            // literal/length code has 257 symbols, or was packed without
            // them.)
            const unsigned len = value_of(e) + (unsigned)((cb & (((uint64_t)1 << (uint8_t)e) - 1)) >> code_bits(e));
            cb >>= (uint8_t)e;
            nb -= e;
            uint32_t d = lit[FAST_LIT_ENTRIES + (cb & dist_mask)];
            if (__builtin_expect((d & (kLink | kExit)) != 0, 0)) {
                while (d & kLink) {
                    cb >>= (uint8_t)d;
                    nb -= d;
                    d = lit[FAST_LIT_ENTRIES + value_of(d) + (cb & (((uint64_t)1 << code_bits(d)) - 1))];
                }
                if (d & kExit) break;
            }
            const size_t distance =
                value_of(d) + (size_t)((cb & (((uint64_t)1 << (uint8_t)d) - 1)) >> code_bits(d));
            bb = cb >> (uint8_t)d;
            bits = nb - d;
            uint8_t* const dst = out;
            out += len;
            // The next code's entry is looked up while the match is copied.
            refill();
            e = lit[bb & lit_mask];
            copy_match(window, dst, distance, len);
            if (out >= out_stop) break;
        }
        if (ended) goto done;
    }

    // The last bytes of the input or of the window, code by code: a code is
    // decoded only when the bits held reach as far as every lookup the
    // step-by-step path makes for it, which reaches no further than its
    // first-level width past the code's end (see fast_loop_exact), or, for
    // the end-of-block code, than the code's end. Beyond that the
    // step-by-step path would fetch more input. A match may run on into
    // the overhang; nothing else is decoded once the window is full.
    while (out < window + kWindow) {
        while ((uint8_t)bits < 56 && in < in_end) {
            bb |= (uint64_t)*in++ << (uint8_t)bits;
            bits += 8;
        }
        const unsigned held = (uint8_t)bits;
        uint64_t cb = bb;
        unsigned used = 0;
        uint32_t e = lit[cb & lit_mask];
        while (e & kLink) {
            cb >>= (uint8_t)e;
            used += (uint8_t)e;
            e = lit[value_of(e) + (cb & (((uint64_t)1 << code_bits(e)) - 1))];
        }
        if (e & kExit) {
            if (e >> 16 == PACKED_END_OF_BLOCK >> 16 && used + (uint8_t)e <= held) {
                bb = cb >> (uint8_t)e;
                bits -= used + (uint8_t)e;
                ended = true;
            }
            break;
        }
        used += (uint8_t)e;
        if (e & kLiteral) {
            if (used + t.lookahead > held) break;
            bb = cb >> (uint8_t)e;
            bits -= used;
            *out++ = (uint8_t)(e >> 16);
            continue;
        }
        const unsigned len = value_of(e) + (unsigned)((cb & (((uint64_t)1 << (uint8_t)e) - 1)) >> code_bits(e));
        cb >>= (uint8_t)e;
        uint32_t d = lit[FAST_LIT_ENTRIES + (cb & dist_mask)];
        while (d & kLink) {
            cb >>= (uint8_t)d;
            used += (uint8_t)d;
            d = lit[FAST_LIT_ENTRIES + value_of(d) + (cb & (((uint64_t)1 << code_bits(d)) - 1))];
        }
        used += (uint8_t)d;
        if ((d & kExit) || used + t.lookahead > held) break;
        const size_t distance = value_of(d) + (size_t)((cb & (((uint64_t)1 << (uint8_t)d) - 1)) >> code_bits(d));
        bb = cb >> (uint8_t)d;
        bits -= used;
        // (Byte by byte, upwards: the last few codes of a member or a
        // window are not worth a second word copy in the stub. A source
        // above the destination runs on round the window's end to its
        // start; one below it may reach into the overhang.)
        const size_t pos = (size_t)(out - window);
        const size_t wrap = distance > pos ? kWindow - 1 : ~(size_t)0;
        size_t from = pos - distance;
        for (unsigned i = 0; i < len; i++) *out++ = window[from++ & wrap];
    }

done:
    // Give back the whole bytes not consumed, but none that the
    // step-by-step path had fetched before this loop began.
    unsigned held = (uint8_t)bits;
    unsigned back = held >> 3;
    unsigned fetched = (unsigned)(in - in_start);
    if (back > fetched) back = fetched;
    in -= back;
    held -= 8 * back;
    bb &= ((uint64_t)1 << held) - 1;
    source.input_next = (uint8_t*)in;
    source.input_left = (int32_t)(in_end - in);
    inf.bit_buffer = (uint32_t)bb;
    inf.bit_count = (int32_t)held;
    inf.window_pos = (uint32_t)(out - window);
    return ended;
}

int read_code_lengths_fast(InputState& source, const HuffEntry* table, int table_bits, unsigned* lengths,
                           unsigned total, unsigned& i_io, unsigned& previous_io, uint32_t& b_io, int& k_io) {
    const uint8_t* in = source.input_next;
    const uint8_t* const in_start = in;
    const uint8_t* const in_end = in + source.input_left;
    uint64_t bb = b_io;
    uint32_t bits = (uint32_t)k_io;
    const unsigned held_at_entry = bits;
    // Bits consumed since entry, and the furthest any request reached: the
    // step-by-step loop fetches a byte only when a request needs it.
    unsigned consumed = 0, reach = 0;
    const uint64_t mask = ((uint64_t)1 << table_bits) - 1;
    unsigned i = i_io, previous = previous_io;
    int status = -1;
    while (i < total) {
        if (bits < 14) {
            if (in_end - in < FAST_MIN_INPUT) break;
            bb |= load_le64(in) << (uint8_t)bits;
            in += 7 - (((uint8_t)bits >> 3) & 7);
            bits |= 56;
        }
        if (consumed + (unsigned)table_bits > reach) reach = consumed + (unsigned)table_bits;
        const HuffEntry* e = table + (bb & mask);
        bb >>= e->bits;
        bits -= e->bits;
        consumed += e->bits;
        unsigned symbol = e->value;
        if (symbol < 16) {
            lengths[i++] = previous = symbol;
            continue;
        }
        unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        unsigned repeat = (symbol == 18 ? 11 : 3) + (unsigned)(bb & ((1u << extra) - 1));
        bb >>= extra;
        bits -= extra;
        consumed += extra;
        if (consumed > reach) reach = consumed;
        if (i + repeat > total) {
            status = 1;
            break;
        }
        unsigned value = symbol == 16 ? previous : 0;
        previous = value;
        while (repeat--) lengths[i++] = value;
    }
    if (i >= total && status < 0) status = 0;

    // The step-by-step loop's state: the bytes it would have fetched, and
    // the bits of them not yet consumed.
    unsigned beyond = reach > held_at_entry ? reach - held_at_entry : 0;
    unsigned fetched = (beyond + 7) / 8;
    unsigned held = held_at_entry + 8 * fetched - consumed;
    source.input_next = (uint8_t*)in_start + fetched;
    source.input_left = (int32_t)(in_end - source.input_next);
    b_io = (uint32_t)(bb & (((uint64_t)1 << held) - 1));
    k_io = (int)held;
    i_io = i;
    previous_io = previous;
    return status;
}

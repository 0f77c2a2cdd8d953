// The Huffman table builder against the canonical codes of RFC 1951: for
// every code-length array the status must say what the lengths are
// (complete, incomplete, over-subscribed), every symbol's code must decode
// to that symbol through the tables whatever bits follow it, every table
// entry must be well formed, and every table must be freed again, also when
// an allocation fails half-way.
//
// Input: byte 0 picks the kind of code, byte 1 the symbol count, byte 2 the
// lookup width, byte 3 the allocation that fails (0: none), then one code
// length per byte (low four bits).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inflate/huffman.h"
#include "core/status.h"
#include "fuzz_services.h"

namespace {

const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

[[noreturn]] void finding(const char* what, unsigned a = 0, unsigned b = 0) {
    fprintf(stderr, "fuzz finding: %s (%u, %u)\n", what, a, b);
    abort();
}

struct Code {
    unsigned count, simple;
    const uint16_t* base;
    const uint8_t* extra;
    unsigned lengths[288];
};

// Every entry of a table (and of the tables it links to) is one the decoder
// can act on. Returns false at the first that is not.
bool well_formed(const HuffEntry* table, int width, int depth, const Code& c) {
    if (!table || width < 1 || width > 16 || depth > 16) return false;
    for (unsigned i = 0; i < (1u << width); ++i) {
        const HuffEntry& e = table[i];
        if (e.op >= 33 && e.op <= 48) {
            if (e.bits != width) return false;
            if (!well_formed(e.next, e.op - 32, depth + 1, c)) return false;
        } else if (e.op == OP_LITERAL || e.op == OP_END_OF_BLOCK || e.op == OP_INVALID || e.op <= 13) {
            if (e.bits < 1 || e.bits > width) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Decodes `pattern` (first bit in bit 0) through the tables; returns the
// entry reached and the bits it took in `used`.
const HuffEntry* decode(const HuffEntry* table, int width, uint32_t pattern, int& used) {
    used = 0;
    for (int depth = 0; depth < 17; ++depth) {
        const HuffEntry& e = table[(pattern >> used) & ((1u << width) - 1)];
        if (e.op >= 33 && e.op <= 48) {
            used += e.bits;
            width = e.op - 32;
            table = e.next;
            continue;
        }
        used += e.bits;
        return &e;
    }
    finding("sub-table chain deeper than 16 levels");
}

uint32_t reverse(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static FuzzServices fake;
    fake.reset();

    Code c;
    memset(&c, 0, sizeof c);
    unsigned max_length = 15;
    int width;
    switch (data[0] % 4) {
        case 0:  // the code-length code
            c.count = 19, c.simple = 19, max_length = 7, width = 7;
            break;
        case 1:  // literal/length codes
            c.count = 257 + data[1] % 32, c.simple = 257, c.base = kLengthBase, c.extra = kLengthExtra, width = 9;
            break;
        case 2:  // distance codes
            c.count = 1 + data[1] % 32, c.simple = 0, c.base = kDistBase, c.extra = kDistExtra, width = 6;
            break;
        default:  // the fixed codes' widths and other widths a caller may ask (up to
                  // 10: wider first levels only cost time, the decoder asks 9 at most)
            c.count = 257 + data[1] % 32, c.simple = 257, c.base = kLengthBase, c.extra = kLengthExtra;
            width = 1 + data[2] % 10;
            break;
    }
    if (data[0] % 4 != 3 && (data[2] & 0x80)) width = 5 + data[2] % 5;
    fake.fail_allocation_at = data[3] % 8;
    data += 4;
    size -= 4;
    for (unsigned s = 0; s < c.count; ++s) c.lengths[s] = s < size ? (data[s] & 15u) % (max_length + 1) : 0;

    // What the lengths are, by the Kraft sum (in units of 2^-15).
    unsigned length_count[16] = {0};
    for (unsigned s = 0; s < c.count; ++s) length_count[c.lengths[s]]++;
    uint64_t kraft = 0;
    unsigned longest = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        kraft += (uint64_t)length_count[len] << (15 - len);
        if (length_count[len]) longest = len;
    }
    bool all_zero = length_count[0] == c.count;
    bool over = kraft > (1u << 15);
    bool complete = kraft == (1u << 15);

    HuffEntry* table = reinterpret_cast<HuffEntry*>(0x1);  // must be overwritten or left alone
    int bits = width;
    int widest = 0;
    int r = build_huffman_table(&fake, nullptr, c.lengths, c.count, c.simple, c.base, c.extra, &table, &bits, &widest);

    // What the lengths alone tell of the tables: the same status and
    // first-level width, and no table below it wider than the bound.
    int shape_bits = width, bound = 0;
    const int shape = huffman_code_shape(c.lengths, c.count, &shape_bits, &bound);
    if (r != 3 && shape != r) finding("the shape's status differs from the build's", shape, r);
    if (r != 3 && r != 2 && shape_bits != bits) finding("the shape's first-level width differs", shape_bits, bits);
    if (r != 3 && r != 2 && widest > bound) finding("a table below the first level wider than the bound", widest, bound);

    if (all_zero) {
        if (r != 0 || table != nullptr || bits != 0) finding("all lengths zero: not status 0, null, width 0", r, bits);
        return 0;
    }
    if (over) {
        if (r != 2) finding("over-subscribed code not reported", r);
        if (fake.allocations != 0) finding("over-subscribed code allocated tables", (unsigned)fake.allocations);
        return 0;
    }
    if (r == 3) {
        if (fake.fail_allocation_at == 0 || fake.allocations < fake.fail_allocation_at)
            finding("out of memory without a failed allocation");
        if (fake.live_allocations() != 0) finding("tables left after running out of memory",
                                                  (unsigned)fake.live_allocations());
        return 0;
    }
    if (fake.fail_allocation_at && fake.allocations >= fake.fail_allocation_at)
        finding("a failed allocation was not reported", r);
    int expected = (complete || longest == 1) ? 0 : 1;
    if (r != expected) finding("wrong status for the lengths", r, expected);
    if (!table || bits < 1 || bits > (int)longest) finding("first-level width out of range", bits, longest);
    if (!well_formed(table, bits, 0, c)) finding("a table entry the decoder cannot act on");

    // Every symbol's canonical code decodes to it, with any bits behind it.
    unsigned next_code[17] = {0};
    unsigned code = 0;
    length_count[0] = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code = (code + length_count[len - 1]) << 1;
        next_code[len] = code;
    }
    uint32_t noise = 0x2545F491u;
    for (unsigned s = 0; s < c.count; ++s) {
        unsigned len = c.lengths[s];
        if (!len) continue;
        uint32_t pattern = reverse(next_code[len]++, (int)len);
        for (int trial = 0; trial < 2; ++trial) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            uint32_t with_tail = pattern | (trial ? (noise << len) : 0u);
            int used = 0;
            const HuffEntry* e = decode(table, bits, with_tail, used);
            if (used != (int)len) finding("code decoded with the wrong length", s, (unsigned)used);
            if (s < c.simple) {
                unsigned op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                if (e->op != op || e->value != s) finding("plain symbol decoded wrongly", s, e->op);
            } else if (e->op != c.extra[s - c.simple] || e->value != c.base[s - c.simple]) {
                finding("symbol with a base decoded wrongly", s, e->op);
            }
        }
    }

    free_huffman_table(&fake, nullptr, table);
    if (fake.live_allocations() != 0) finding("tables left after freeing", (unsigned)fake.live_allocations());
    return 0;
}

// The lookup-table builder: statuses, shapes (and what the lengths alone
// tell of them), the end-of-block boundary,
// the chain of tables, cleanup when memory runs out, and every canonical
// code decoding to its symbol, through the tables and through the packed
// tables of the fast loop.
#include "inflate/huffman.h"

#include "inflate/packed_code.h"
#include "support/decoder_fixture.h"
#include "support/bit_writer.h"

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

enum Kind { kCodeLengths, kLitLen, kDistance };

struct Built {
    int status = -1;
    HuffEntry* table = nullptr;
    int bits = 0;
    int widest_below = -1;
    uint32_t packed[4096];
    unsigned packed_bits = 0;  // the first level's width; 0: not packed
};

// What the lengths alone tell of the tables built from them: the same
// status and first-level width, and no table below it wider than the bound.
void expect_shape_of(const std::vector<unsigned>& lengths, int width, const Built& built) {
    if (built.status == HUFF_NO_MEMORY) return;
    int bits = width, bound = -1;
    EXPECT_EQ(huffman_code_shape(lengths.data(), (unsigned)lengths.size(), &bits, &bound), built.status);
    if (built.status == HUFF_BAD_LENGTHS) return;
    EXPECT_EQ(bits, built.bits);
    EXPECT_LE(built.widest_below, bound);
}

// The lookup tables and, for the codes of blocks when they were accepted,
// the packed tables with the first level the decoder asks for.
void build(DosServices* dos, Kind kind, const std::vector<unsigned>& lengths, int width, Built& out) {
    out.bits = width;
    out.table = nullptr;
    out.packed_bits = 0;
    const unsigned n = (unsigned)lengths.size();
    if (kind == kCodeLengths) {
        out.status = build_huffman_table(dos, nullptr, lengths.data(), n, 19, nullptr, nullptr, &out.table, &out.bits,
                                         &out.widest_below);
        expect_shape_of(lengths, width, out);
        return;
    }
    const bool lit = kind == kLitLen;
    const uint16_t* base = lit ? kLengthBase : kDistBase;
    const uint8_t* extra = lit ? kLengthExtra : kDistExtra;
    const unsigned simple = lit ? 257 : 0;
    out.status = build_huffman_table(dos, nullptr, lengths.data(), n, simple, base, extra, &out.table, &out.bits,
                                     &out.widest_below);
    expect_shape_of(lengths, width, out);
    const unsigned root = lit ? PACKED_LIT_BITS : PACKED_DIST_BITS;
    if (out.status <= 1 &&
        build_packed_code(lengths.data(), n, simple, base, extra, {out.packed, 4096, lit, lit ? 5u : 13u}, root))
        out.packed_bits = root;
}

uint32_t reversed(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; i++) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

// Walks the tables as the decoder does for the bits `pattern` (first bit in
// bit 0); returns the entry reached and the code bits it took.
const HuffEntry* walk(const HuffEntry* t, int bits, uint64_t pattern, int& used) {
    used = 0;
    const HuffEntry* e = t + (pattern & ((1u << bits) - 1));
    while (e->op > OP_LITERAL && e->op <= 48) {
        used += e->bits;
        pattern >>= e->bits;
        e = e->next + (pattern & ((1u << (e->op - 32)) - 1));
    }
    used += e->bits;
    return e;
}

// The same through the packed tables: kind bits, value, code bits taken.
uint32_t walk_packed(const uint32_t* p, int bits, uint64_t pattern, int& used) {
    used = 0;
    uint32_t e = p[pattern & ((1u << bits) - 1)];
    while (e & PACKED_LINK) {
        used += e & 0xff;
        pattern >>= e & 0xff;
        e = p[(e >> 16) + (pattern & ((1u << ((e >> 8) & 0x1f)) - 1))];
    }
    used += (e >> 8) & 0x1f;
    return e;
}

// Every used symbol's canonical code, followed by any bits, decodes to the
// symbol with its length; every pattern no code starts with is invalid.
void expect_decodes(const Built& b, Kind kind, const std::vector<unsigned>& lengths, uint32_t seed) {
    std::vector<int> l(lengths.begin(), lengths.end());
    std::vector<uint32_t> codes = canonical_codes(l);
    const unsigned simple = kind == kCodeLengths ? 19 : kind == kLitLen ? 257 : 0;
    for (size_t s = 0; s < l.size(); s++) {
        if (!l[s]) continue;
        for (int k = 0; k < 4; k++) {
            uint64_t tail = ((uint64_t)next_random(seed) << 24) ^ next_random(seed);
            uint64_t pattern = reversed(codes[s], l[s]) | (tail << l[s]);
            int used;
            const HuffEntry* e = walk(b.table, b.bits, pattern, used);
            ASSERT_EQ(used, l[s]) << "symbol " << s;
            unsigned want_op, want_value;
            if (s < simple) {
                want_op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                want_value = (unsigned)s;
            } else {
                want_op = kind == kLitLen ? kLengthExtra[s - simple] : kDistExtra[s];
                want_value = kind == kLitLen ? kLengthBase[s - simple] : kDistBase[s];
            }
            ASSERT_EQ(e->op, want_op) << "symbol " << s;
            if (want_op != OP_INVALID) {
                ASSERT_EQ(e->value, want_value) << "symbol " << s;
            }
            if (!b.packed_bits) continue;
            int pused;
            uint32_t p = walk_packed(b.packed, (int)b.packed_bits, pattern, pused);
            ASSERT_EQ(pused, l[s]) << "packed, symbol " << s;
            if (want_op == OP_LITERAL) {
                ASSERT_TRUE(p & PACKED_LITERAL);
                ASSERT_EQ(p >> 16, want_value);
            } else if (want_op == OP_END_OF_BLOCK || want_op == OP_INVALID) {
                ASSERT_TRUE(p & PACKED_EXIT);
            } else {
                ASSERT_EQ(p & (PACKED_LITERAL | PACKED_LINK | PACKED_EXIT), 0u);
                ASSERT_EQ(p >> 16, want_value);
                ASSERT_EQ((p & 0xff) - ((p >> 8) & 0x1f), want_op);  // extra bits
            }
        }
    }
}

unsigned kraft_unused(const std::vector<unsigned>& lengths, int& status) {
    // In units of 2^-16: complete (0), incomplete or over-subscribed.
    long sum = 0;
    int longest = 0, nonzero = 0;
    for (unsigned l : lengths)
        if (l) {
            sum += 1L << (16 - l);
            nonzero++;
            if ((int)l > longest) longest = (int)l;
        }
    if (nonzero == 0) status = 0;
    else if (sum > (1L << 16)) status = 2;
    else if (sum < (1L << 16)) status = longest == 1 ? 0 : 1;
    else status = 0;
    return (unsigned)((1L << 16) - sum);
}

class Huffman : public ::testing::Test {
protected:
    TestState ts;
    FakeServices& fake = ts.fake;
    DosServices* dos = ts.g.dos;
};

// The first level of odd shapes, as the lengths alone tell it (build()
// compares that with the tables): the width asked for, one bit wider when
// the shortest codes are that wide and longer ones follow, never wider than
// the longest code, and cut at the end-of-block code.
TEST_F(Huffman, TheFirstLevelOfOddCodesIsToldFromTheLengthsAlone) {
    std::vector<unsigned> lit_short(257, 0);
    lit_short['a'] = 1;
    lit_short[256] = 2;
    lit_short['b'] = 2;
    std::vector<unsigned> lit_nine(286, 9);
    for (int s = 256; s < 286; s++) lit_nine[(size_t)s] = 10;
    std::vector<unsigned> lit_eob(257, 0);
    lit_eob[256] = 1;
    for (int s = 0; s < 128; s++) lit_eob[(size_t)s] = 8;
    const struct {
        const char* name;
        Kind kind;
        std::vector<unsigned> lengths;
        int width, bits;
    } cases[] = {
        {"distances of 6 and 7 bits", kDistance, {6, 0, 0, 7, 7}, 6, 7},
        {"distances of 5 and 7 bits", kDistance, {5, 7, 7, 0}, 6, 6},
        {"distances of 2 bits", kDistance, {2, 2, 2, 2}, 6, 2},
        {"literals of 1 and 2 bits", kLitLen, lit_short, 9, 2},
        {"literals of 9 bits and longer", kLitLen, lit_nine, 9, 10},
        {"a 1-bit end-of-block code", kLitLen, lit_eob, 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        build(dos, c.kind, c.lengths, c.width, b);
        EXPECT_LE(b.status, HUFF_INCOMPLETE);
        EXPECT_EQ(b.bits, c.bits);
        free_huffman_table(dos, nullptr, b.table);
    }
}

TEST_F(Huffman, AllLengthsZeroGiveNoTable) {
    Built b;
    long before = fake.allocations;
    build(dos, kLitLen, std::vector<unsigned>(288, 0), 9, b);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.table, nullptr);
    EXPECT_EQ(b.bits, 0);
    EXPECT_EQ(fake.allocations, before);
    free_huffman_table(dos, nullptr, nullptr);  // accepted
}

TEST_F(Huffman, ALoneOneBitCodeIsAcceptedAndItsOtherPatternIsInvalid) {
    std::vector<unsigned> l(19, 0);
    l[18] = 1;
    Built b;
    build(dos, kCodeLengths, l, 7, b);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(b.bits, 1);
    EXPECT_EQ(b.table[0].op, OP_LITERAL);
    EXPECT_EQ(b.table[0].value, 18);
    EXPECT_EQ(b.table[1].op, OP_INVALID);
    EXPECT_EQ(b.table[1].bits, 1);
    // The dummy keeps the value of the entry made before it: the decoder
    // reads the unused pattern of a code-length code as the same symbol.
    EXPECT_EQ(b.table[1].value, 18);
    free_huffman_table(dos, nullptr, b.table);
}

TEST_F(Huffman, OverSubscribedCodesAllocateNothing) {
    long before = fake.allocations;
    Built b;
    std::vector<unsigned> three_ones(19, 0);
    three_ones[0] = three_ones[1] = three_ones[2] = 1;
    build(dos, kCodeLengths, three_ones, 7, b);
    EXPECT_EQ(b.status, 2);
    std::vector<unsigned> lit(288, 0);
    for (int i = 0; i < 257; i++) lit[i] = 8;  // 257 codes of 8 bits
    build(dos, kLitLen, lit, 9, b);
    EXPECT_EQ(b.status, 2);
    // Lengths above 16 and more than 288 symbols come from no caller; they
    // are refused the same way, without touching memory beyond the lists.
    std::vector<unsigned> too_long(30, 0);
    too_long[3] = 17;
    build(dos, kDistance, too_long, 6, b);
    EXPECT_EQ(b.status, 2);
    too_long[3] = 1000;
    build(dos, kDistance, too_long, 6, b);
    EXPECT_EQ(b.status, 2);
    std::vector<unsigned> sixteen(30, 0);
    sixteen[0] = 1;
    sixteen[1] = 16;  // 16 is a length the builder takes
    build(dos, kDistance, sixteen, 6, b);
    EXPECT_EQ(b.status, 1);
    free_huffman_table(dos, nullptr, b.table);
    before = fake.allocations;
    build(dos, kLitLen, std::vector<unsigned>(289, 1), 9, b);
    EXPECT_EQ(b.status, 2);
    EXPECT_EQ(fake.allocations, before);
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(Huffman, TheFixedCodeHasASevenBitFirstLevelWithSubTables) {
    std::vector<unsigned> l(288);
    for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Built b;
    build(dos, kLitLen, l, 7, b);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(b.bits, 7);
    int links = 0;
    for (int i = 0; i < 128; i++)
        if (b.table[i].op > OP_LITERAL && b.table[i].op <= 48) {
            links++;
            EXPECT_EQ(b.table[i].bits, 7);
        }
    EXPECT_EQ(links, 128 - 24);  // every 7-bit prefix but those of the 7-bit codes
    EXPECT_EQ(b.widest_below, 2);
    EXPECT_NE(b.packed_bits, 0u);
    expect_decodes(b, kLitLen, l, 1);
    free_huffman_table(dos, nullptr, b.table);
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(Huffman, TheEndOfBlockCodeEndsAtTheFirstLevelsBoundary) {
    // Symbol 256 has 7 bits; asked for 9, the first level is 7 bits wide.
    std::vector<unsigned> l(288, 0);
    for (int i = 0; i < 64; i++) l[i] = 7;
    l[256] = 7;
    for (int i = 64; i < 256; i++) l[i] = 9;
    for (int i = 257; i < 287; i++) l[i] = 8;
    int status;
    ASSERT_EQ(kraft_unused(l, status), 0u) << "the lengths must make a complete code";
    Built b;
    build(dos, kLitLen, l, 9, b);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.bits, 7);
    expect_decodes(b, kLitLen, l, 2);
    free_huffman_table(dos, nullptr, b.table);
}

TEST_F(Huffman, IncompleteCodesAreBuiltAndReportedOne) {
    std::vector<unsigned> l(30, 0);
    l[0] = 1;
    l[1] = 2;  // 3/4 of the patterns
    Built b;
    build(dos, kDistance, l, 6, b);
    EXPECT_EQ(b.status, 1);
    ASSERT_NE(b.table, nullptr);
    expect_decodes(b, kDistance, l, 3);
    // The pattern no code starts with ("11") is invalid.
    int used;
    EXPECT_EQ(walk(b.table, b.bits, 3, used)->op, OP_INVALID);
    free_huffman_table(dos, nullptr, b.table);
    EXPECT_EQ(fake.live_allocations, 0);
}

TEST_F(Huffman, RunningOutOfMemoryAnywhereFreesWhatWasMade) {
    // A literal/length code with codes up to 15 bits: several levels.
    std::vector<unsigned> l(288, 0);
    l[0] = 1;
    for (int i = 0; i < 14; i++) l[7 + i * 7] = (unsigned)(3 + (i < 13 ? i : 12));
    int status;
    ASSERT_EQ(kraft_unused(l, status), 1u << 14) << "a quarter left";
    l[256] = 2;
    ASSERT_EQ(kraft_unused(l, status), 0u);
    Built full;
    long start = fake.allocations;
    build(dos, kLitLen, l, 9, full);
    ASSERT_EQ(full.status, 0);
    const long tables = fake.allocations - start;
    ASSERT_GE(tables, 3);
    expect_decodes(full, kLitLen, l, 4);
    free_huffman_table(dos, nullptr, full.table);
    for (long k = 1; k <= tables; k++) {
        fake.fail_allocation_at = fake.allocations + k;
        Built b;
        build(dos, kLitLen, l, 9, b);
        EXPECT_EQ(b.status, 3) << "allocation " << k;
        EXPECT_EQ(fake.live_allocations, 0) << "allocation " << k;
        fake.fail_allocation_at = 0;
    }
}

TEST_F(Huffman, RandomCodesDecodeThroughTheTablesAndThePackedTables) {
    uint32_t seed = 11;
    struct Shape {
        Kind kind;
        unsigned count;
        int width, max_length;
    } shapes[] = {{kLitLen, 288, 9, 15}, {kLitLen, 257, 9, 15}, {kLitLen, 270, 7, 9},
                  {kDistance, 32, 6, 15}, {kDistance, 30, 5, 13}, {kCodeLengths, 19, 7, 7}};
    for (const Shape& sh : shapes) {
        for (int round = 0; round < 150; round++) {
            // Split leaves of a tree at random to get a complete code; drop a
            // few codes now and then to make it incomplete.
            unsigned used = 2 + next_random(seed) % (sh.count - 1);
            std::vector<int> leaves = {1, 1};
            while (leaves.size() < used) {
                size_t i = next_random(seed) % leaves.size();
                if (leaves[i] >= sh.max_length) continue;
                leaves.push_back(++leaves[i]);
            }
            std::vector<unsigned> l(sh.count, 0);
            std::vector<unsigned> order(sh.count);
            for (unsigned i = 0; i < sh.count; i++) order[i] = i;
            for (unsigned i = sh.count - 1; i > 0; i--) std::swap(order[i], order[next_random(seed) % (i + 1)]);
            for (size_t i = 0; i < leaves.size(); i++) l[order[i]] = (unsigned)leaves[i];
            if (round % 3 == 2) l[order[next_random(seed) % leaves.size()]] = 0;
            int want;
            kraft_unused(l, want);
            Built b;
            build(dos, sh.kind, l, sh.width, b);
            ASSERT_EQ(b.status, want) << "round " << round;
            if (b.status <= 1) {
                expect_decodes(b, sh.kind, l, seed);
                // Complete codes are always packed.
                if (sh.kind != kCodeLengths && b.status == 0 && used > 1) {
                    EXPECT_NE(b.packed_bits, 0u) << "round " << round;
                }
            }
            free_huffman_table(dos, nullptr, b.table);
            ASSERT_EQ(fake.live_allocations, 0);
        }
    }
}

}  // namespace

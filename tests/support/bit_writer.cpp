/*
 * Builds raw Deflate data bit by bit, for valid or deliberately malformed test streams. All output
 * funnels through bits(), which packs values into a pending byte and appends each full byte to the
 * buffer; code() feeds it single bits in reverse order. The symbol helpers split a match into
 * Huffman symbol, extra bits and value, while canonical_codes() turns code lengths into the codes
 * that dynamic headers and their block data use. A caller writes a block header first, then its
 * symbols, including end-of-block symbol 256, which no helper adds by itself.
 */
#include "bit_writer.h"

#include <stdlib.h>

void BitWriter::bits(uint32_t value, int count) {
    for (int i = 0; i < count; i++) {
        pending_ |= ((value >> i) & 1u) << pending_bits_;
        if (++pending_bits_ == 8) {
            out_.push_back((uint8_t)pending_);
            pending_ = 0;
            pending_bits_ = 0;
        }
        bit_count_++;
    }
}

// Goes from the highest bit down, so code(6, 3) emits 1, 1, 0, whereas bits(6, 3) emits 0, 1, 1.
void BitWriter::code(uint32_t c, int length) {
    for (int i = length - 1; i >= 0; i--) bits((c >> i) & 1u, 1);
}

void BitWriter::align() {
    while (pending_bits_ != 0) bits(0, 1);
}

// Pads a copy, leaving the pending bits in place, so writing can continue mid-byte afterwards.
std::vector<uint8_t> BitWriter::bytes() const {
    std::vector<uint8_t> v = out_;
    if (pending_bits_) v.push_back((uint8_t)pending_);
    return v;
}

void BitWriter::stored_block(bool last, const std::string& data) {
    block_header(last, 0);
    align();
    // The length field has 16 bits, so data must not exceed 65535 bytes; its complement follows.
    bits((uint32_t)data.size(), 16);
    bits(~(uint32_t)data.size() & 0xffff, 16);
    text(data);
}

void BitWriter::fixed_symbol(int s) {
    if (s < 144)
        code(0x30 + s, 8);
    else if (s < 256)
        code(0x190 + (s - 144), 9);
    else if (s < 280)
        code(s - 256, 7);
    else
        code(0xc0 + (s - 280), 8);
}

namespace {
const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
}  // namespace

SymbolExtra length_symbol(int length) {
    if (length < 3 || length > 258) abort();
    // Searching from the top picks the largest base that fits: length 20 gives symbol 269 with 2
    // extra bits of value 1, and 258 gets symbol 285 rather than 284 with extra value 31.
    for (int i = 28; i >= 0; i--)
        if (length >= kLengthBase[i]) return {257 + i, kLengthExtra[i], length - kLengthBase[i]};
    abort();
}

SymbolExtra distance_symbol(int distance) {
    if (distance < 1 || distance > 32768) abort();
    for (int i = 29; i >= 0; i--)
        if (distance >= kDistBase[i]) return {i, kDistExtra[i], distance - kDistBase[i]};
    abort();
}

void BitWriter::fixed_match(int length, int distance) {
    SymbolExtra l = length_symbol(length);
    fixed_symbol(l.symbol);
    bits((uint32_t)l.extra_value, l.extra_bits);
    SymbolExtra d = distance_symbol(distance);
    fixed_distance(d.symbol);
    bits((uint32_t)d.extra_value, d.extra_bits);
}

std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths) {
    int count[17] = {0};
    for (int l : lengths) count[l]++;
    // Unused symbols must not shift the first code. Lengths {2, 1, 3, 3} yield the codes 10, 0,
    // 110, 111 in binary.
    count[0] = 0;
    uint32_t next[17] = {0};
    uint32_t code = 0;
    for (int len = 1; len <= 16; len++) {
        code = (code + (uint32_t)count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

namespace {
const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
}

void dynamic_header(BitWriter& w, bool last, int nlit, int ndist, const std::vector<int>& cl,
                    const std::vector<CodeLengthItem>& items) {
    w.block_header(last, 2);
    w.bits((uint32_t)(nlit - 257), 5);
    w.bits((uint32_t)(ndist - 1), 5);
    // Trailing zero lengths in transmission order are dropped, but at least four entries are sent
    // because the count is stored minus 4.
    int ncode = 19;
    while (ncode > 4 && cl[kOrder[ncode - 1]] == 0) ncode--;
    w.bits((uint32_t)(ncode - 4), 4);
    for (int i = 0; i < ncode; i++) w.bits((uint32_t)cl[kOrder[i]], 3);
    std::vector<uint32_t> codes = canonical_codes(cl);
    for (const CodeLengthItem& it : items) {
        w.code(codes[it.symbol], cl[it.symbol]);
        if (it.symbol == 16) w.bits((uint32_t)it.extra, 2);
        if (it.symbol == 17) w.bits((uint32_t)it.extra, 3);
        if (it.symbol == 18) w.bits((uint32_t)it.extra, 7);
    }
}

void dynamic_header_plain(BitWriter& w, bool last, const std::vector<int>& lit, const std::vector<int>& dist) {
    // Lengths 0..15 all get a 4-bit code: a complete code-length code.
    std::vector<int> cl(19, 0);
    for (int i = 0; i < 16; i++) cl[i] = 4;
    std::vector<CodeLengthItem> items;
    // Both length sets form one sequence; the header's two counts tell the reader where distances
    // begin.
    for (int l : lit) items.push_back({l});
    for (int l : dist) items.push_back({l});
    dynamic_header(w, last, (int)lit.size(), (int)dist.size(), cl, items);
}

BlockCodes::BlockCodes(const std::vector<int>& lit, const std::vector<int>& dist)
    : lit_lengths(lit), dist_lengths(dist), lit_codes(canonical_codes(lit)), dist_codes(canonical_codes(dist)) {}

// Both symbols need nonzero lengths in the tables: a zero length writes no code, yet the extra
// bits still go out.
void BlockCodes::match(BitWriter& w, int length, int distance) const {
    SymbolExtra l = length_symbol(length);
    literal(w, l.symbol);
    w.bits((uint32_t)l.extra_value, l.extra_bits);
    SymbolExtra d = distance_symbol(distance);
    w.code(dist_codes[d.symbol], dist_lengths[d.symbol]);
    w.bits((uint32_t)d.extra_value, d.extra_bits);
}

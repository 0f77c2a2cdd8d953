// A raw Deflate bit writer for hand-made streams: values go out least
// significant bit first, Huffman codes most significant bit first, as the
// format wants. Helpers write the fixed code and dynamic block headers.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

class BitWriter {
public:
    // `count` bits of `value`, lowest first (count 0..32).
    void bits(uint32_t value, int count);
    // A prefix code of `length` bits, its first bit the highest of `code`.
    void code(uint32_t code, int length);
    // Zero bits up to the next byte boundary.
    void align();
    void byte(uint8_t b) { bits(b, 8); }
    void text(const std::string& s) {
        for (unsigned char c : s) byte(c);
    }
    size_t bit_length() const { return bit_count_; }
    // The bytes so far, the last one padded with zero bits.
    std::vector<uint8_t> bytes() const;

    // Block headers.
    void block_header(bool last, int type) {
        bits(last ? 1 : 0, 1);
        bits((uint32_t)type, 2);
    }
    void stored_block(bool last, const std::string& data);
    // Fixed code: literal/length symbols 0..287, distance symbols 0..31.
    void fixed_symbol(int symbol);
    void fixed_distance(int symbol) { code((uint32_t)symbol, 5); }
    // A length 3..258 with the fixed code, then its distance 1..32768.
    void fixed_match(int length, int distance);

private:
    std::vector<uint8_t> out_;
    uint32_t pending_ = 0;
    int pending_bits_ = 0;
    size_t bit_count_ = 0;
};

// Canonical codes of a set of code lengths (0 = unused symbol).
std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths);

// Length and distance symbols with their extra bits, as Deflate defines them.
struct SymbolExtra {
    int symbol;
    int extra_bits;
    int extra_value;
};
SymbolExtra length_symbol(int length);
SymbolExtra distance_symbol(int distance);

// One entry of the code-length sequence of a dynamic header: a length 0..15,
// or a repeat code 16/17/18 with its extra value.
struct CodeLengthItem {
    int symbol;
    int extra = 0;
};

// A dynamic block header written field by field, so that a test can make
// any of them wrong: nlit 257..288, ndist 1..32, the code-length code's
// lengths in symbol order (19 entries, 0..7), and the sequence of code
// lengths coded with that code.
void dynamic_header(BitWriter& w, bool last, int nlit, int ndist, const std::vector<int>& code_length_lengths,
                    const std::vector<CodeLengthItem>& items);

// A dynamic block header for the given literal/length and distance code
// lengths, each length sent as itself with a complete code-length code.
void dynamic_header_plain(BitWriter& w, bool last, const std::vector<int>& lit_lengths,
                          const std::vector<int>& dist_lengths);

// The codes of a dynamic block for sending symbols after its header.
struct BlockCodes {
    std::vector<int> lit_lengths, dist_lengths;
    std::vector<uint32_t> lit_codes, dist_codes;
    BlockCodes(const std::vector<int>& lit, const std::vector<int>& dist);
    void literal(BitWriter& w, int symbol) const { w.code(lit_codes[symbol], lit_lengths[symbol]); }
    void match(BitWriter& w, int length, int distance) const;
};

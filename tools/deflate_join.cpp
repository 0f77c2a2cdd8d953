// The block walk: each block's header read, Huffman codes decoded (their
// values skipped, nothing is produced) up to the end of the final block.
#include "deflate_join.h"

namespace pack {

namespace {

constexpr int MAX_BITS = 15;

class BitReader {
public:
    BitReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    // False when the stream runs out.
    bool bits(int n, uint32_t& value) {
        while (count_ < n) {
            if (next_ >= size_) return false;
            buffer_ |= static_cast<uint64_t>(data_[next_++]) << count_;
            count_ += 8;
        }
        value = static_cast<uint32_t>(buffer_ & ((1ull << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return true;
    }
    bool bit(uint32_t& value) { return bits(1, value); }

    // The next `n` bits without taking them; false when fewer are left.
    bool peek(int n, uint32_t& value) {
        while (count_ < n && next_ < size_) {
            buffer_ |= static_cast<uint64_t>(data_[next_++]) << count_;
            count_ += 8;
        }
        if (count_ < n) return false;
        value = static_cast<uint32_t>(buffer_ & ((1ull << n) - 1));
        return true;
    }
    void drop(int n) {
        buffer_ >>= n;
        count_ -= n;
    }

    void align() {
        int drop = count_ % 8;
        buffer_ >>= drop;
        count_ -= drop;
    }
    bool skip_bytes(size_t n) {
        // Whole bytes still in the bit buffer go first.
        while (n > 0 && count_ >= 8) {
            buffer_ >>= 8;
            count_ -= 8;
            --n;
        }
        if (n > size_ - next_) return false;
        next_ += n;
        return true;
    }
    uint64_t position() const { return static_cast<uint64_t>(next_) * 8 - count_; }

private:
    const unsigned char* data_;
    size_t size_;
    size_t next_ = 0;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// A canonical Huffman code, decoded a bit at a time from the counts of each
// length. A table lookup of the first bits makes the common short codes fast.
class Code {
public:
    bool build(const uint8_t* lengths, int n) {
        for (int& c : count_) c = 0;
        for (int i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int offsets[MAX_BITS + 2];
        offsets[1] = 0;
        int left = 1;
        for (int len = 1; len <= MAX_BITS; ++len) {
            left = left * 2 - count_[len];
            if (left < 0) return false;  // more codes than the lengths allow
            offsets[len + 1] = offsets[len] + count_[len];
        }
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0) symbols_[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
        // The lookup table: every code of at most FAST_BITS bits, its bits
        // reversed as the stream holds them.
        for (uint32_t& e : fast_) e = 0;
        int code = 0, index = 0;
        for (int len = 1; len <= FAST_BITS; ++len) {
            for (int k = 0; k < count_[len]; ++k, ++code, ++index) {
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                for (uint32_t fill = reversed; fill < (1u << FAST_BITS); fill += 1u << len)
                    fast_[fill] = (static_cast<uint32_t>(symbols_[index]) << 8) | static_cast<uint32_t>(len);
            }
            code <<= 1;
        }
        return true;
    }

    bool decode(BitReader& in, int& symbol) const {
        uint32_t ahead;
        if (in.peek(FAST_BITS, ahead)) {
            uint32_t e = fast_[ahead];
            if (e != 0) {
                in.drop(static_cast<int>(e & 0xFF));
                symbol = static_cast<int>(e >> 8);
                return true;
            }
        }
        // A longer code, or one near the end of the stream: read most
        // significant bit first, one bit at a time.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= MAX_BITS; ++len) {
            uint32_t b;
            if (!in.bit(b)) return false;
            code |= static_cast<int>(b);
            int count = count_[len];
            if (code - first < count) {
                symbol = symbols_[index + (code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    static constexpr int FAST_BITS = 9;
    int count_[MAX_BITS + 1] = {};
    uint16_t symbols_[288] = {};
    uint32_t fast_[1u << FAST_BITS] = {};
};

const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool skip_codes(BitReader& in, const Code& litlen, const Code& distance) {
    for (;;) {
        int symbol;
        if (!litlen.decode(in, symbol)) return false;
        if (symbol < 256) continue;
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29) return false;
        uint32_t extra;
        if (!in.bits(LENGTH_EXTRA[symbol], extra)) return false;
        if (!distance.decode(in, symbol) || symbol >= 30) return false;
        if (!in.bits(DISTANCE_EXTRA[symbol], extra)) return false;
    }
}

// Decodes codes, counting the bytes they stand for in `position`, up to the
// block's end (0) or the first code that starts at or after `stop` (1, with
// `code_bit` the bit where it starts); -1 when the stream is not valid.
int walk_codes(BitReader& in, const Code& litlen, const Code& distance, uint64_t& position, uint64_t stop,
               uint64_t& code_bit) {
    for (;;) {
        if (position >= stop) {
            code_bit = in.position();
            return 1;
        }
        int symbol;
        if (!litlen.decode(in, symbol)) return -1;
        if (symbol < 256) {
            ++position;
            continue;
        }
        if (symbol == 256) return 0;
        symbol -= 257;
        if (symbol >= 29) return -1;
        uint32_t extra;
        if (!in.bits(LENGTH_EXTRA[symbol], extra)) return -1;
        position += LENGTH_BASE[symbol] + extra;
        if (!distance.decode(in, symbol) || symbol >= 30) return -1;
        if (!in.bits(DISTANCE_EXTRA[symbol], extra)) return -1;
    }
}

// Appends bits to a byte vector, the first in the lowest bit of a byte.
class BitAppender {
public:
    explicit BitAppender(std::vector<unsigned char>& out) : out_(out) {}
    void put(uint32_t value, int n) {  // n <= 32
        buffer_ |= static_cast<uint64_t>(value) << count_;
        count_ += n;
        while (count_ >= 8) {
            out_.push_back(static_cast<unsigned char>(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void align() {
        if (count_ % 8) put(0, 8 - count_ % 8);
    }
    // Bits [from, to) of `data`.
    void copy(const unsigned char* data, size_t size, uint64_t from, uint64_t to) {
        while (from < to) {
            size_t byte = static_cast<size_t>(from / 8);
            int shift = static_cast<int>(from % 8);
            uint64_t word = 0;
            for (size_t i = 0; i < 5 && byte + i < size; ++i)
                word |= static_cast<uint64_t>(data[byte + i]) << (8 * i);
            int n = static_cast<int>(to - from < 32 ? to - from : 32);
            put(static_cast<uint32_t>((word >> shift) & ((1ull << n) - 1)), n);
            from += static_cast<uint64_t>(n);
        }
    }
    // A stored block holding these bytes.
    void stored(const unsigned char* bytes, size_t n, bool final_block) {
        put(final_block ? 1 : 0, 3);
        align();
        put(static_cast<uint32_t>(n), 16);
        put(static_cast<uint32_t>(n) ^ 0xFFFFu, 16);
        if (n > 0) out_.insert(out_.end(), bytes, bytes + n);
    }
    // The last byte's unused bits, zero.
    void flush() { align(); }

private:
    std::vector<unsigned char>& out_;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

bool read_dynamic_codes(BitReader& in, Code& litlen, Code& distance) {
    static const uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit, hdist, hclen;
    if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen)) return false;
    int nlit = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1;
    if (nlit > 286 || ndist > 30) return false;
    uint8_t lengths[320] = {};
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t v;
        if (!in.bits(3, v)) return false;
        lengths[ORDER[i]] = static_cast<uint8_t>(v);
    }
    Code lencode;
    if (!lencode.build(lengths, 19)) return false;
    int i = 0;
    uint8_t all[320] = {};
    while (i < nlit + ndist) {
        int symbol;
        if (!lencode.decode(in, symbol)) return false;
        if (symbol < 16) {
            all[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0 || !in.bits(2, repeat)) return false;
            value = all[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!in.bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.bits(7, repeat)) return false;
            repeat += 11;
        }
        if (i + static_cast<int>(repeat) > nlit + ndist) return false;
        while (repeat-- > 0) all[i++] = value;
    }
    if (all[256] == 0) return false;  // no end-of-block code
    return litlen.build(all, nlit) && distance.build(all + nlit, ndist);
}

const Code& fixed_litlen_code() {
    static const Code* fixed_litlen = [] {
        static Code c;
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        c.build(l, 288);
        return &c;
    }();
    return *fixed_litlen;
}

const Code& fixed_distance_code() {
    static const Code* fixed_distance = [] {
        static Code c;
        uint8_t l[30];
        for (uint8_t& v : l) v = 5;
        c.build(l, 30);
        return &c;
    }();
    return *fixed_distance;
}

}  // namespace

bool find_stream_end(const unsigned char* data, size_t size, StreamEnd& end) {
    BitReader in(data, size);
    const Code* fixed_litlen = &fixed_litlen_code();
    const Code* fixed_distance = &fixed_distance_code();
    Code litlen, distance;
    for (;;) {
        uint64_t header = in.position();
        uint32_t final_flag, type;
        if (!in.bit(final_flag) || !in.bits(2, type)) return false;
        if (type == 0) {
            in.align();
            uint32_t len, nlen;
            if (!in.bits(16, len) || !in.bits(16, nlen) || (len ^ 0xFFFFu) != nlen) return false;
            if (!in.skip_bytes(len)) return false;
        } else if (type == 1) {
            if (!skip_codes(in, *fixed_litlen, *fixed_distance)) return false;
        } else if (type == 2) {
            if (!read_dynamic_codes(in, litlen, distance) || !skip_codes(in, litlen, distance)) return false;
        } else {
            return false;
        }
        if (final_flag) {
            end.final_flag_bit = header;
            end.end_bit = in.position();
            return true;
        }
    }
}

bool make_stream_continue(std::vector<unsigned char>& stream) {
    StreamEnd end;
    if (!find_stream_end(stream.data(), stream.size(), end)) return false;
    stream[end.final_flag_bit / 8] &= static_cast<unsigned char>(~(1u << (end.final_flag_bit % 8)));
    // The empty stored block: three zero bits (not final, stored), zero bits
    // up to the byte boundary, then its length 0 and the length's complement.
    uint64_t after_header = end.end_bit + 3;
    size_t bytes = static_cast<size_t>((after_header + 7) / 8);
    stream.resize(bytes, 0);
    if (end.end_bit % 8 != 0)
        stream[end.end_bit / 8] &= static_cast<unsigned char>((1u << (end.end_bit % 8)) - 1);
    for (size_t i = end.end_bit / 8 + (end.end_bit % 8 != 0); i < bytes; ++i) stream[i] = 0;
    const unsigned char empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
    stream.insert(stream.end(), empty_stored, empty_stored + 4);
    return true;
}

bool drop_history(const unsigned char* stream, size_t size, const unsigned char* input, uint64_t history,
                  bool goes_on, std::vector<unsigned char>& out) {
    BitReader in(stream, size);
    BitAppender put(out);
    Code litlen, distance;
    uint64_t position = 0;
    bool cut = false;  // the history's share is behind
    for (;;) {
        uint64_t header = in.position();
        uint32_t final_flag, type;
        if (!in.bit(final_flag) || !in.bits(2, type)) return false;
        bool last = final_flag != 0;
        if (type == 0) {
            in.align();
            uint32_t len, nlen;
            if (!in.bits(16, len) || !in.bits(16, nlen) || (len ^ 0xFFFFu) != nlen) return false;
            uint64_t data = in.position() / 8;
            if (!in.skip_bytes(len)) return false;
            // Stored blocks are written again, not copied: their padding
            // depends on where they start.
            if (cut) {
                put.stored(stream + data, len, last && !goes_on);
            } else if (position + len > history) {
                size_t skip = static_cast<size_t>(history - position);
                put.stored(input + history, len - skip, last && !goes_on);
                cut = true;
            }
            position += len;
        } else if (type == 1 || type == 2) {
            const Code* l = &fixed_litlen_code();
            const Code* d = &fixed_distance_code();
            if (type == 2) {
                if (!read_dynamic_codes(in, litlen, distance)) return false;
                l = &litlen;
                d = &distance;
            }
            uint64_t codes = in.position();
            uint64_t from = header;  // the block's bits kept from here on
            if (!cut) {
                uint64_t code_bit = 0;
                int walked = walk_codes(in, *l, *d, position, history, code_bit);
                if (walked < 0) return false;
                if (walked == 1) {
                    // A match that went on past the history leaves its last
                    // bytes to a small stored block in front; the rest of
                    // the block keeps its header and codes.
                    if (position > history)
                        put.stored(input + history, static_cast<size_t>(position - history), false);
                    put.put(last && !goes_on, 1);
                    put.copy(stream, size, header + 1, codes);
                    from = code_bit;
                    cut = true;
                }
            } else {
                put.put(last && !goes_on, 1);
                from = header + 1;
            }
            if (cut) {
                if (!skip_codes(in, *l, *d)) return false;
                put.copy(stream, size, from, in.position());
            }
        } else {
            return false;
        }
        if (last) {
            if (!cut) return false;  // the stream ended within the history
            break;
        }
    }
    // The empty stored block that brings a stream that goes on to a byte
    // boundary.
    if (goes_on) put.stored(nullptr, 0, false);
    put.flush();
    return true;
}

}  // namespace pack

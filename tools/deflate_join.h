// Joining independently compressed pieces into one Deflate stream. A piece
// compressed on its own ends with a final block; every piece but the last
// gets that block's final bit cleared and an empty stored block behind it,
// which brings the stream back to a byte boundary, so the next piece's
// bytes follow as they are.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace pack {

// Where a complete raw Deflate stream's final block starts (the bit of its
// final flag) and the bit right after its end-of-block code. False when the
// bytes are not a complete stream.
struct StreamEnd {
    uint64_t final_flag_bit = 0;
    uint64_t end_bit = 0;
};
bool find_stream_end(const unsigned char* data, size_t size, StreamEnd& end);

// Turns a complete stream into one that goes on: the final flag cleared,
// the bytes past the end dropped and an empty stored block appended. False
// when the bytes are not a complete stream.
bool make_stream_continue(std::vector<unsigned char>& stream);

}  // namespace pack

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

// A piece can start from the bytes before it: they are compressed in front
// of it (`history` bytes of `input`, the piece after them) and their share
// of the stream is dropped, which leaves the piece's codes free to reach
// back into them, as they will find them in the window of a decoder that
// has just made them from the previous piece. A match that crosses into the
// piece is cut: its bytes inside the piece go in a small stored block first.
// The blocks after the cut are copied bit for bit, stored ones written
// again at their new place; the result starts on a byte boundary, as a
// piece after one that goes on does, and ends as its final block does, or
// goes on (as make_stream_continue() makes it) when `goes_on`. False when
// the bytes are not a complete stream.
bool drop_history(const unsigned char* stream, size_t size, const unsigned char* input, uint64_t history,
                  bool goes_on, std::vector<unsigned char>& out);

// Turns a complete stream into one that goes on: the final flag cleared,
// the bytes past the end dropped and an empty stored block appended. False
// when the bytes are not a complete stream.
bool make_stream_continue(std::vector<unsigned char>& stream);

}  // namespace pack

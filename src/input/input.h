// The archive input layer: one 8192-byte buffer read in aligned blocks, the
// seek with prefix compensation, block and byte reads, and the fence that
// cuts the input at the end of a member's compressed data.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// buffer_file_offset when the buffer holds no block of the file (never a
// multiple of the block size, so the next seek always reads).
enum : int32_t { INPUT_NO_BLOCK = -1 };

int seek_archive(GlobalState& g, int32_t offset);
int32_t read_block(GlobalState& g, uint8_t* buffer, int32_t n);
// The file position of the next byte the input hands out.
uint32_t input_file_position(const GlobalState& g);
// Reads n bytes at a file position elsewhere in the archive, past the
// buffer: neither the buffered input nor the file's position moves. Returns
// the number of bytes read.
int32_t read_elsewhere(GlobalState& g, uint32_t position, uint8_t* out, int32_t n);
int read_byte(GlobalState& g);
void fence_input(GlobalState& g);
void unfence_input(GlobalState& g);

// The per-byte step of member data readers: no call while bytes are buffered.
inline int next_byte(GlobalState& g) {
    if (g.input_left-- > 0) return *g.input_next++;
    return read_byte(g);
}

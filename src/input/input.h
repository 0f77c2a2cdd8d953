// The archive input layer: one 8192-byte buffer read in aligned blocks, the
// seek with prefix compensation, block and byte reads, and the fence that
// cuts the input at the end of a member's compressed data. The buffer and
// the archive's name are the run's (read here, never changed); a read error
// is said through the console.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// buffer_file_offset when the buffer holds no block of the file (never a
// multiple of the block size, so the next seek always reads).
enum : int32_t { INPUT_NO_BLOCK = -1 };

// What read_byte and next_byte give instead of a byte.
enum : int {
    INPUT_END = -1,     // the end of the member's data (or of the file)
    INPUT_FAILED = -2,  // the file could not be read (said already): nothing more comes
};

int seek_archive(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, int32_t offset);
int32_t read_block(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, uint8_t* buffer,
                   int32_t n);
// The file position of the next byte the input hands out.
uint32_t input_file_position(const InputState& in, const RunResources& run);
// Reads n bytes at a file position elsewhere in the archive, past the
// buffer: neither the buffered input nor the file's position moves. Returns
// the number of bytes read.
int32_t read_elsewhere(const InputState& in, ConsoleState& console, DosServices* dos, uint32_t position, uint8_t* out,
                       int32_t n);
int read_byte(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos);
// Whether a read of member data failed: the run cannot go on with this
// archive, and the caller ends it.
inline bool input_failed(const InputState& in) { return in.input_failed != 0; }
void fence_input(InputState& in);
void unfence_input(InputState& in);

// The per-byte step of member data readers: no call while bytes are buffered.
inline int next_byte(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos) {
    if (in.input_left-- > 0) return *in.input_next++;
    return read_byte(in, run, console, dos);
}

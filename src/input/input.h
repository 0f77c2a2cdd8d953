// The archive input layer: one 8192-byte buffer read in aligned blocks, the
// seek with prefix compensation, block and byte reads, and the fence that
// cuts the input at the end of a member's compressed data. The buffer and
// the archive's name are the run's (read here, never changed); a read error
// is said through the console.
#pragma once
#include <stdint.h>
#include <string.h>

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
// The n bytes (at most ASIDE_SIZE) at a file position elsewhere in the
// archive, past the buffer: neither the buffered input nor the file's
// position moves. What follows them is read along, so that the next such
// bytes close behind (the names of the members that follow in the central
// directory) need no read. Returns where they are held, and in n how many
// there are (fewer at the end of the file); nullptr when the read failed
// (said already).
const uint8_t* read_elsewhere(InputState& in, ConsoleState& console, DosServices* dos, uint32_t position,
                              int32_t& n);
int read_byte(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos);
// Whether a read of member data failed: the run cannot go on with this
// archive, and the caller ends it.
inline bool input_failed(const InputState& in) { return in.input_failed != 0; }
// How many bytes of member data follow in the input, from the member's
// headers (the fence then stops the input there).
inline void limit_member_data(InputState& in, int32_t compressed_size) { in.compressed_left = compressed_size; }
void fence_input(InputState& in);
void unfence_input(InputState& in);

// The per-byte step of member data readers: no call while bytes are buffered.
inline int next_byte(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos) {
    if (in.input_left-- > 0) return *in.input_next++;
    return read_byte(in, run, console, dos);
}

// Puts the input at `position`. A position inside the block already held,
// or among the bytes held, moves only the pointers; otherwise the aligned
// block around it is read.
// Returns false when the file holds nothing at the block.
bool position_input(InputState& in, const RunResources& run, DosServices* dos, int32_t position);
// Hands out up to `most` of the bytes already buffered, in one piece (the
// caller makes sure some are); returns how many.
inline int32_t take_buffered(InputState& in, uint8_t* out, int32_t most) {
    int32_t n = most;
    if (n > in.input_left) n = in.input_left;
    memcpy(out, in.input_next, (size_t)n);
    in.input_next += n;
    in.input_left -= n;
    return n;
}
// Member data in pieces of up to `most` bytes (at least one), for a copy
// that takes them whole: the bytes already buffered, or else one read
// straight from the file into `out`, past the buffer. The member's last
// byte always comes through the buffer, so that what follows the member is
// there as it would be. Returns how many bytes came, or INPUT_END or
// INPUT_FAILED (said already), as read_byte.
int32_t read_member_data(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos,
                         uint8_t* out, int32_t most);
// The offset compensation switched off: returns the bytes it counted.
inline int32_t drop_prefix_compensation(InputState& in) {
    int32_t prefix = in.prefix_bytes;
    in.prefix_bytes = 0;
    return prefix;
}
// The offset compensation switched back on with what it counted before.
inline void restore_prefix_compensation(InputState& in, int32_t prefix) { in.prefix_bytes = prefix; }

enum InputReturn { INPUT_RETURN_OK, INPUT_RETURN_SHORT, INPUT_RETURN_READ_ERROR };
// Reads the block at `offset` back and puts the input where it stood
// (`next`, `left`): whether the block came back whole enough to hold them.
InputReturn return_input_to(InputState& in, const RunResources& run, DosServices* dos, int32_t offset,
                            uint8_t* next, int32_t left);
// What the buffer holds is no longer to be handed out.
inline void forget_buffered_input(InputState& in) { in.input_left = 0; }

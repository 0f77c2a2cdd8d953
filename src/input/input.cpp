// The archive input layer. All archive bytes pass through one buffer that is
// filled in whole aligned blocks; recorded offsets are moved by prefix_bytes
// (the program's own length in front of the archive) on every seek.
#include "input/input.h"

#include <string.h>

#include "console/say.h"
#include "platform/dos_services.h"

namespace {

// Reads the next block into the buffer; the file stands where the last read
// left it, which is always the end of the block held.
long refill(GlobalState& g) {
    return g.dos->read(g.archive_fd, g.input_buffer, ARCHIVE_BLOCK_SIZE);
}

void take_next_block(GlobalState& g, long count) {
    g.input_left = (int32_t)count;
    g.buffer_file_offset = (int32_t)((uint32_t)g.buffer_file_offset + ARCHIVE_BLOCK_SIZE);
    g.input_next = g.input_buffer;
}

}  // namespace

int seek_archive(GlobalState& g, int32_t offset) {
    // 32-bit offsets wrap as the recorded values do; a wrapped sum is caught
    // as a position before the start.
    int32_t position = (int32_t)((uint32_t)offset + (uint32_t)g.prefix_bytes);
    if (position < 0) {
        say(g, MSG_ERROR, "error [%s]:  attempt to seek before beginning of zipfile\n%s", g.archive_name,
            WEXOR_BINARY_HINT);
        return RC_SEVERE;
    }
    int32_t block = position & ~(int32_t)(ARCHIVE_BLOCK_SIZE - 1);
    int32_t in_block = position - block;
    if (block != g.buffer_file_offset) {
        long long at = g.dos->seek(g.archive_fd, block);
        if (at < 0) {
            g.buffer_file_offset = INPUT_NO_BLOCK;
            g.input_next = g.input_buffer;
            g.input_left = 0;
            return RC_EARLY_EOF;
        }
        g.buffer_file_offset = (int32_t)at;
        long count = refill(g);
        g.input_left = (int32_t)count;
        if (count <= 0) {
            // Nothing is held: a later seek into this block must not hand
            // out what an earlier block left in the buffer. After a failed
            // read the file still stands at the block's start, so that seek
            // must read the block again rather than take the next read for
            // the block after it.
            if (count < 0) g.buffer_file_offset = INPUT_NO_BLOCK;
            g.input_next = g.input_buffer;
            return RC_EARLY_EOF;
        }
        g.input_left -= in_block;
        g.input_next = g.input_buffer + in_block;
        return RC_OK;
    }
    int32_t held = (int32_t)(g.input_next - g.input_buffer) + g.input_left;
    g.input_left = held - in_block;
    g.input_next = g.input_buffer + in_block;
    return RC_OK;
}

int32_t read_block(GlobalState& g, uint8_t* buffer, int32_t n) {
    if (n <= 0) return 0;
    int32_t wanted = n;
    for (;;) {
        if (g.input_left > 0) {
            int32_t take = g.input_left < wanted ? g.input_left : wanted;
            memcpy(buffer, g.input_next, (size_t)take);
            buffer += take;
            g.input_next += take;
            g.input_left -= take;
            wanted -= take;
            if (wanted == 0) return n;
        }
        long count = refill(g);
        if (count == 0) return n - wanted;
        if (count < 0) {
            say(g, MSG_ERROR, "error:  zipfile read error\n");
            return 0;
        }
        take_next_block(g, count);
    }
}

uint32_t input_file_position(const GlobalState& g) {
    return (uint32_t)g.buffer_file_offset + (uint32_t)(g.input_next - g.input_buffer);
}

int32_t read_elsewhere(GlobalState& g, uint32_t position, uint8_t* out, int32_t n) {
    if (n <= 0) return 0;
    long got = g.dos->read_at(g.archive_fd, out, (size_t)n, (long long)position);
    if (got < 0) {
        say(g, MSG_ERROR, "error:  zipfile read error\n");
        return 0;
    }
    return (int32_t)got;
}

int read_byte(GlobalState& g) {
    if (g.compressed_left <= 0) {
        // Counts how far a decoder reads past the member's end.
        g.compressed_left--;
        g.input_left = 0;
        return INPUT_END;
    }
    if (g.input_left <= 0) {
        // After a failed read the file's position is unknown: what a further
        // read brought would not be the member's next bytes.
        if (g.input_failed) return INPUT_FAILED;
        long count = refill(g);
        if (count == 0) return INPUT_END;
        if (count < 0) {
            say(g, MSG_ERROR, "error:  zipfile read error\n");
            g.input_failed = 1;
            g.input_left = 0;
            return INPUT_FAILED;
        }
        take_next_block(g, count);
        fence_input(g);
    }
    g.input_left--;
    return *g.input_next++;
}

void fence_input(GlobalState& g) {
    if (g.input_left > g.compressed_left) {
        if (g.compressed_left < 0) g.compressed_left = 0;
        g.held_back_ptr = g.input_next + g.compressed_left;
        g.held_back_count = g.input_left - g.compressed_left;
        g.input_left = g.compressed_left;
    } else {
        g.held_back_count = 0;
    }
    g.compressed_left -= g.input_left;
}

void unfence_input(GlobalState& g) {
    if (g.input_left > 0) g.compressed_left += g.input_left;
    if (g.held_back_count > 0) {
        g.input_left = g.held_back_count + g.compressed_left;
        g.input_next = g.held_back_ptr - g.compressed_left;
        g.held_back_count = 0;
    } else if (g.input_left < 0) {
        g.input_left = 0;
    }
}

bool position_input(InputState& in, const RunResources& run, DosServices* dos, int32_t position) {
    int32_t block = position - position % ARCHIVE_BLOCK_SIZE;
    int32_t in_block = position - block;
    if (in.buffer_file_offset == block) {
        long held = (long)(in.input_next - run.input_buffer) + in.input_left;
        // Bounded, so that no pointer can leave the buffer whatever state an
        // abandoned member left behind.
        if (held < 0) held = 0;
        if (held > ARCHIVE_BLOCK_SIZE) held = ARCHIVE_BLOCK_SIZE;
        in.input_next = run.input_buffer + in_block;
        in.input_left = (int32_t)(held - in_block);
        return true;
    }
    long long at = dos->seek(in.archive_fd, block);
    in.buffer_file_offset = (int32_t)at;
    long count = at == block ? dos->read(in.archive_fd, run.input_buffer, ARCHIVE_BLOCK_SIZE) : -1;
    if (count <= 0) {
        // The buffer holds nothing of this block now. After a failed read
        // the file still stands at the block's start: a later member in the
        // same block must read it again, not take what the buffer holds.
        if (count < 0) in.buffer_file_offset = INPUT_NO_BLOCK;
        in.input_next = run.input_buffer;
        in.input_left = 0;
        return false;
    }
    in.input_next = run.input_buffer + in_block;
    in.input_left = (int32_t)(count - in_block);
    return true;
}

InputReturn return_input_to(InputState& in, const RunResources& run, DosServices* dos, int32_t offset,
                            uint8_t* next, int32_t left) {
    long long position = dos->seek(in.archive_fd, offset);
    in.buffer_file_offset = (int32_t)position;
    long got = dos->read(in.archive_fd, run.input_buffer, ARCHIVE_BLOCK_SIZE);
    in.input_next = next;
    in.input_left = left;
    long needed = left > 0 ? (long)(next - run.input_buffer) + left : 0;
    if (position == offset && got >= needed) return INPUT_RETURN_OK;
    return got < 0 ? INPUT_RETURN_READ_ERROR : INPUT_RETURN_SHORT;
}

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
long refill(const InputState& in, const RunResources& run, DosServices* dos) {
    return dos->read(in.archive_fd, run.input_buffer, ARCHIVE_BLOCK_SIZE);
}

void take_next_block(InputState& in, const RunResources& run, long count) {
    in.input_left = (int32_t)count;
    in.buffer_file_offset = (int32_t)((uint32_t)in.buffer_file_offset + ARCHIVE_BLOCK_SIZE);
    in.input_next = run.input_buffer;
}

// A read of member data failed: said once, and nothing more is read.
int member_read_failed(InputState& in, ConsoleState& console) {
    say(console, MSG_ERROR, "error:  zipfile read error\n");
    in.input_failed = 1;
    in.input_left = 0;
    return INPUT_FAILED;
}

// How many bytes of member data one read past the buffer takes, at most
// `most`; 0 when the buffer is to be refilled instead. Only once the buffer
// has handed out all it held of a whole block (the file then stands right
// behind it), and never the member's last byte: that comes with a refill,
// together with what follows the member, as it would without these reads.
int32_t run_past_buffer(const InputState& in, const RunResources& run, int32_t most) {
    if (in.input_failed || in.compressed_left <= 0) return 0;
    if (in.input_left > 0 || in.input_next != run.input_buffer + ARCHIVE_BLOCK_SIZE) return 0;
    int32_t n = most < in.compressed_left ? most : in.compressed_left - 1;
    return n >= ARCHIVE_BLOCK_SIZE ? n : 0;
}

// After `got` bytes were read into `out` past the buffer: the buffer holds
// the block of the file that ends where the file now stands, all of it
// handed out, as if it had been read there (a later look at one of those
// positions gets their bytes, and the next refill reads on from the file's
// position). A read shorter than a block met the end of the file: the
// buffer then holds nothing, and no more of the member comes.
void buffer_block_behind(InputState& in, const RunResources& run, const uint8_t* out, int32_t got) {
    if (got < ARCHIVE_BLOCK_SIZE) {
        in.buffer_file_offset = INPUT_NO_BLOCK;
        in.input_next = run.input_buffer;
        in.compressed_left = 0;
        return;
    }
    memcpy(run.input_buffer, out + got - ARCHIVE_BLOCK_SIZE, ARCHIVE_BLOCK_SIZE);
    in.buffer_file_offset = (int32_t)((uint32_t)in.buffer_file_offset + (uint32_t)got);
}

}  // namespace

int seek_archive(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, int32_t offset) {
    // 32-bit offsets wrap as the recorded values do; a wrapped sum is caught
    // as a position before the start.
    int32_t position = (int32_t)((uint32_t)offset + (uint32_t)in.prefix_bytes);
    if (position < 0) {
        say(console, MSG_ERROR, "error [%s]:  attempt to seek before beginning of zipfile\n%s", run.archive_name,
            WEXOR_BINARY_HINT);
        return RC_SEVERE;
    }
    int32_t block = position & ~(int32_t)(ARCHIVE_BLOCK_SIZE - 1);
    int32_t in_block = position - block;
    if (block != in.buffer_file_offset) {
        long long at = dos->seek(in.archive_fd, block);
        if (at < 0) {
            in.buffer_file_offset = INPUT_NO_BLOCK;
            in.input_next = run.input_buffer;
            in.input_left = 0;
            return RC_EARLY_EOF;
        }
        in.buffer_file_offset = (int32_t)at;
        long count = refill(in, run, dos);
        in.input_left = (int32_t)count;
        if (count <= 0) {
            // Nothing is held: a later seek into this block must not hand
            // out what an earlier block left in the buffer. After a failed
            // read the file still stands at the block's start, so that seek
            // must read the block again rather than take the next read for
            // the block after it.
            if (count < 0) in.buffer_file_offset = INPUT_NO_BLOCK;
            in.input_next = run.input_buffer;
            return RC_EARLY_EOF;
        }
        in.input_left -= in_block;
        in.input_next = run.input_buffer + in_block;
        return RC_OK;
    }
    int32_t held = (int32_t)(in.input_next - run.input_buffer) + in.input_left;
    in.input_left = held - in_block;
    in.input_next = run.input_buffer + in_block;
    return RC_OK;
}

int32_t read_block(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, uint8_t* buffer,
                   int32_t n) {
    if (n <= 0) return 0;
    int32_t wanted = n;
    for (;;) {
        if (in.input_left > 0) {
            int32_t take = in.input_left < wanted ? in.input_left : wanted;
            memcpy(buffer, in.input_next, (size_t)take);
            buffer += take;
            in.input_next += take;
            in.input_left -= take;
            wanted -= take;
            if (wanted == 0) return n;
        }
        long count = refill(in, run, dos);
        if (count == 0) return n - wanted;
        if (count < 0) {
            say(console, MSG_ERROR, "error:  zipfile read error\n");
            return 0;
        }
        take_next_block(in, run, count);
    }
}

uint32_t input_file_position(const InputState& in, const RunResources& run) {
    return (uint32_t)in.buffer_file_offset + (uint32_t)(in.input_next - run.input_buffer);
}

const uint8_t* read_elsewhere(InputState& in, ConsoleState& console, DosServices* dos, uint32_t position,
                              int32_t& n) {
    uint32_t offset = position - in.aside_position;
    if (n > 0 && (uint64_t)offset + (uint32_t)n > (uint32_t)in.aside_length) {
        long got = dos->read_at(in.archive_fd, in.aside, ASIDE_SIZE, (long long)position);
        in.aside_position = position;
        in.aside_length = got < 0 ? 0 : (int32_t)got;
        if (got < 0) {
            say(console, MSG_ERROR, "error:  zipfile read error\n");
            return nullptr;
        }
        if (got < n) n = (int32_t)got;
        offset = 0;
    }
    return n > 0 ? in.aside + offset : in.aside;
}

int read_byte(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos) {
    if (in.compressed_left <= 0) {
        // Counts how far a decoder reads past the member's end.
        in.compressed_left--;
        in.input_left = 0;
        return INPUT_END;
    }
    if (in.input_left <= 0) {
        // After a failed read the file's position is unknown: what a further
        // read brought would not be the member's next bytes.
        if (in.input_failed) return INPUT_FAILED;
        long count = refill(in, run, dos);
        if (count == 0) return INPUT_END;
        if (count < 0) return member_read_failed(in, console);
        take_next_block(in, run, count);
        fence_input(in);
    }
    in.input_left--;
    return *in.input_next++;
}

int32_t read_member_data(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos,
                         uint8_t* out, int32_t most) {
    if (in.input_left <= 0) {
        const int32_t wanted = run_past_buffer(in, run, most);
        if (wanted > 0) {
            long got = dos->read(in.archive_fd, out, (size_t)wanted);
            if (got <= 0) return got == 0 ? INPUT_END : member_read_failed(in, console);
            in.compressed_left -= (int32_t)got;
            buffer_block_behind(in, run, out, (int32_t)got);
            return (int32_t)got;
        }
        // The buffer is refilled; the byte that brought is handed out with
        // the rest.
        int c = read_byte(in, run, console, dos);
        if (c < 0) return c;
        in.input_next--;
        in.input_left++;
    }
    return take_buffered(in, out, most);
}

void fence_input(InputState& in) {
    if (in.input_left > in.compressed_left) {
        if (in.compressed_left < 0) in.compressed_left = 0;
        in.held_back_ptr = in.input_next + in.compressed_left;
        in.held_back_count = in.input_left - in.compressed_left;
        in.input_left = in.compressed_left;
    } else {
        in.held_back_count = 0;
    }
    in.compressed_left -= in.input_left;
}

void unfence_input(InputState& in) {
    if (in.input_left > 0) in.compressed_left += in.input_left;
    if (in.held_back_count > 0) {
        in.input_left = in.held_back_count + in.compressed_left;
        in.input_next = in.held_back_ptr - in.compressed_left;
        in.held_back_count = 0;
    } else if (in.input_left < 0) {
        in.input_left = 0;
    }
}

bool position_input(InputState& in, const RunResources& run, DosServices* dos, int32_t position) {
    int32_t block = position - position % ARCHIVE_BLOCK_SIZE;
    int32_t in_block = position - block;
    long held = (long)(in.input_next - run.input_buffer) + in.input_left;
    // Bounded, so that no pointer can leave the buffer whatever state an
    // abandoned member left behind.
    if (held < 0) held = 0;
    if (held > ARCHIVE_BLOCK_SIZE) held = ARCHIVE_BLOCK_SIZE;
    // After member data read past it, the buffer holds bytes from where the
    // data's last refill began: a position among them is there as well.
    const int32_t from = in.buffer_file_offset;
    if (from == block || (from != INPUT_NO_BLOCK && position >= from && position - from < held)) {
        in.input_next = run.input_buffer + (position - from);
        in.input_left = (int32_t)(held - (position - from));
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

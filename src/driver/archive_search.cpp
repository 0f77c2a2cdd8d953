// Opening the archive behind the program's own code: the backward search for
// the end-of-central-directory record, the comment, the Zip64 records, the
// measure of the bytes in front of the archive, and the check that the
// central directory stands where the records say, before the walk begins.
#include "driver/archive_search.h"

#include <stddef.h>
#include <string.h>

#include "archive/comment_display.h"
#include "input/input.h"
#include "format/run_block.h"
#include "format/signatures.h"
#include "console/messages.h"
#include "console/say.h"
#include "format/le_bytes.h"
#include "console/number_format.h"
#include "platform/dos_services.h"
#include "extract/walk.h"

namespace {

const int32_t BLOCK = ARCHIVE_BLOCK_SIZE;
const int32_t SEARCH_LIMIT = 66000;   // a 65,535-byte comment and its record fit
const int32_t SHORTEST_TAIL = 18;     // a shorter last partial block cannot hold a record
const int32_t CARRY_OVER_LENGTH = 3;

// The line that follows each damage the run works around: stored once.
const char* const k_going_on = "  (attempting to process anyway)\n";

// Searches data[from] down to data[0]; on a hit leaves the input at it.
bool search_down(GlobalState& g, int32_t from, int32_t held) {
    uint8_t* data = g.input_buffer;
    for (int32_t p = from; p >= 0; --p) {
        if (data[p] == 'P' && has_signature(data + p, SIGNATURE_END)) {
            g.input_next = data + p;
            g.input_left = held - p;
            return true;
        }
    }
    return false;
}

// Reads `n` bytes at `position` straight into the buffer.
bool read_at(GlobalState& g, int32_t position, int32_t n) {
    if (g.dos->seek(g.archive_fd, position) != position) return false;
    return g.dos->read(g.archive_fd, g.input_buffer, (size_t)n) == n;
}

// The highest end-record signature in the last blocks of the file. The
// first three bytes of each block searched are kept behind the buffer, so a
// signature that straddles two blocks is seen from the one in front.
bool find_end_record(GlobalState& g) {
    const int32_t length = g.archive_length;
    g.buffer_file_offset = 0;
    if (length <= BLOCK) {
        if (g.dos->read(g.archive_fd, g.input_buffer, (size_t)length) != length) return false;
        return search_down(g, length - END_RECORD_LENGTH, length);
    }
    const int32_t tail = length % BLOCK;
    const int32_t search_length = length < SEARCH_LIMIT ? length : SEARCH_LIMIT;
    g.buffer_file_offset = length - tail;
    if (tail > SHORTEST_TAIL) {
        if (!read_at(g, g.buffer_file_offset, tail)) return false;
        bool hit = search_down(g, tail - END_RECORD_LENGTH, tail);
        memcpy(g.carry_over, g.input_buffer, CARRY_OVER_LENGTH);
        if (hit) return true;
    } else {
        memset(g.carry_over, 0, CARRY_OVER_LENGTH);
    }
    int32_t blocks = (search_length + BLOCK - 1 - tail) / BLOCK;
    if (blocks < 1) blocks = 1;
    for (; blocks > 0 && g.buffer_file_offset >= BLOCK; --blocks) {
        g.buffer_file_offset -= BLOCK;
        if (!read_at(g, g.buffer_file_offset, BLOCK)) return false;
        // The last three positions compare into the carry-over.
        if (search_down(g, BLOCK - 1, BLOCK)) return true;
        memcpy(g.carry_over, g.input_buffer, CARRY_OVER_LENGTH);
    }
    return false;
}

void parse_end_record(EndRecord& e, const uint8_t* r) {
    e.this_disk_number = (uint16_t)get_u16(r + END_THIS_DISK);
    e.central_dir_disk = (uint16_t)get_u16(r + END_DIRECTORY_DISK);
    e.entries_this_disk = get_u16(r + END_ENTRIES_THIS_DISK);
    e.total_entries = get_u16(r + END_TOTAL_ENTRIES);
    e.central_dir_size = get_u32(r + END_DIRECTORY_SIZE);
    e.central_dir_offset = get_u32(r + END_DIRECTORY_OFFSET);
    e.comment_length = (uint16_t)get_u16(r + END_COMMENT_LENGTH);
}

// Reads `n` bytes at `position` around the input buffer.
bool read_record_at(GlobalState& g, int64_t position, uint8_t* out, int32_t n) {
    g.buffer_file_offset = INPUT_NO_BLOCK;
    if (position < 0 || g.dos->seek(g.archive_fd, position) != position) return false;
    return g.dos->read(g.archive_fd, out, (size_t)n) == n;
}

enum { ZIP64_DONE, ZIP64_FATAL };

// The fields of the end record that a Zip64 end record stands in for, in
// the order of that record: where the value lies there, and where it goes
// in the end record. The two disk numbers come first, four bytes wide there
// and kept in 16 bits; then the entry counts, 16 bits in the classic record
// (all ones there: missing), and the directory's size and offset, 32 bits in
// it; all four are eight bytes wide in the Zip64 record.
struct Zip64Value {
    uint8_t at;
    uint8_t member;
    bool narrow() const { return at < ZIP64_END_ENTRIES_THIS_DISK; }
    uint32_t missing() const { return at < ZIP64_END_DIRECTORY_SIZE ? 0xFFFFu : 0xFFFFFFFFu; }
};
#define ZIP64_VALUE(at, member) {(uint8_t)(at), (uint8_t)offsetof(EndRecord, member)}
const Zip64Value k_zip64_values[] = {
    ZIP64_VALUE(ZIP64_END_THIS_DISK, this_disk_number),
    ZIP64_VALUE(ZIP64_END_DIRECTORY_DISK, central_dir_disk),
    ZIP64_VALUE(ZIP64_END_ENTRIES_THIS_DISK, entries_this_disk),
    ZIP64_VALUE(ZIP64_END_TOTAL_ENTRIES, total_entries),
    ZIP64_VALUE(ZIP64_END_DIRECTORY_SIZE, central_dir_size),
    ZIP64_VALUE(ZIP64_END_DIRECTORY_OFFSET, central_dir_offset),
};
#undef ZIP64_VALUE
const int ZIP64_VALUE_COUNT = (int)(sizeof k_zip64_values / sizeof k_zip64_values[0]);

uint32_t end_value(const EndRecord& e, const Zip64Value& v) {
    const uint8_t* from = (const uint8_t*)&e + v.member;
    if (v.narrow()) {
        uint16_t value;
        memcpy(&value, from, sizeof value);
        return value;
    }
    uint32_t value;
    memcpy(&value, from, sizeof value);
    return value;
}

void set_end_value(EndRecord& e, const Zip64Value& v, uint32_t value) {
    uint8_t* to = (uint8_t*)&e + v.member;
    if (v.narrow()) {
        uint16_t narrow = (uint16_t)value;
        memcpy(to, &narrow, sizeof narrow);
    } else {
        memcpy(to, &value, sizeof value);
    }
}

void name_archive_if_quiet(GlobalState& g) {
    if (g.quiet) say(g, MSG_ERROR, "[%s]\n", g.archive_name);
}

// Takes a Zip64 end record into account when a locator stands in front of
// the classic record and both records agree.
int apply_zip64_end(GlobalState& g) {
    EndRecord& e = g.end;
    const int32_t locator_position = g.end_record_offset - ZIP64_LOCATOR_LENGTH;
    if (locator_position < 0) return ZIP64_DONE;
    uint8_t locator[ZIP64_LOCATOR_LENGTH];
    if (!read_record_at(g, locator_position, locator, ZIP64_LOCATOR_LENGTH)) return ZIP64_FATAL;
    if (!has_signature(locator, SIGNATURE_ZIP64_LOCATOR)) return ZIP64_DONE;

    const uint32_t record_disk = get_u32(locator + ZIP64_LOCATOR_END_DISK);
    uint32_t record_offset = get_u64_narrow(locator + ZIP64_LOCATOR_END_OFFSET);
    const uint32_t total_disks = get_u32(locator + ZIP64_LOCATOR_TOTAL_DISKS);
    if (e.this_disk_number != 0xFFFF && e.this_disk_number != (uint16_t)(total_disks - 1)) return ZIP64_DONE;
    if (record_offset > (uint32_t)locator_position) return ZIP64_FATAL;

    uint8_t r[ZIP64_END_LENGTH];
    if (!read_record_at(g, record_offset, r, ZIP64_END_LENGTH)) return ZIP64_FATAL;
    if (!has_signature(r, SIGNATURE_ZIP64_END)) {
        // Offsets that count from the archive start while bytes stand in
        // front of it: the record is usually right before the locator.
        const int32_t before_locator = locator_position - ZIP64_END_LENGTH;
        if (!read_record_at(g, before_locator, r, ZIP64_END_LENGTH)) return ZIP64_FATAL;
        if (!has_signature(r, SIGNATURE_ZIP64_END)) return ZIP64_FATAL;
        name_archive_if_quiet(g);
        say(g, MSG_ERROR, "error: End-of-centdir-64 signature not where expected (prepended bytes?)\n%s",
            k_going_on);
        record_offset = (uint32_t)before_locator;
    }

    // The six values, each as wide as the end record keeps it; all but the
    // disk of the record itself must agree with the classic record wherever
    // that one does not mark its field missing.
    uint32_t values[ZIP64_VALUE_COUNT];
    for (int i = 0; i < ZIP64_VALUE_COUNT; ++i) {
        const Zip64Value& v = k_zip64_values[i];
        const uint8_t* at = r + v.at;
        values[i] = v.narrow() ? (uint16_t)get_u32(at) : get_u64_narrow(at);
        if (i > 0 && end_value(e, v) != v.missing() && values[i] != end_value(e, v)) return ZIP64_DONE;
    }
    if ((uint16_t)values[0] != (uint16_t)record_disk) return ZIP64_DONE;

    e.has_zip64_end = 1;
    g.end_record_offset = (int32_t)record_offset;
    for (int i = 0; i < ZIP64_VALUE_COUNT; ++i) {
        const Zip64Value& v = k_zip64_values[i];
        if (end_value(e, v) != v.missing()) continue;
        set_end_value(e, v, values[i]);
        if (values[i] != (v.narrow() ? 0xFFFFu : 0xFFFFFFFFu)) e.zip64_values_used = 1;
    }
    return ZIP64_DONE;
}

// True when the input, seeked to the central directory, shows a central
// header signature; `seek_status` gets the seek's answer.
bool central_header_at(GlobalState& g, int& seek_status) {
    seek_status = seek_archive(g, g, g, g.dos, (int32_t)g.end.central_dir_offset);
    if (seek_status != RC_OK) return false;
    return read_block(g, g, g, g.dos, g.signature, SIGNATURE_LENGTH) == SIGNATURE_LENGTH &&
           has_signature(g.signature, SIGNATURE_CENTRAL);
}

int examine_archive(GlobalState& g) {
    EndRecord& e = g.end;
    if (!find_end_record(g)) {
        name_archive_if_quiet(g);
        say(g, MSG_ERROR, "  End-of-central-directory signature not found.\n");
        return RC_ERROR;
    }

    g.end_record_offset = g.buffer_file_offset + (int32_t)(g.input_next - g.input_buffer);
    uint8_t record[END_RECORD_LENGTH];
    // A signature so near the end that its record is cut off is no record.
    if (read_block(g, g, g, g.dos, record, END_RECORD_LENGTH) != END_RECORD_LENGTH) return RC_EARLY_EOF;
    parse_end_record(e, record);
    int status = RC_OK;

    if (e.comment_length != 0 && (g.show_comment > 0 || g.quiet == 0)) {
        int shown = show_archive_comment(g, g, g, g, g, g.window, g.dos, e.comment_length);
        if (shown == RC_DISK_FULL) return shown;
        if (shown != RC_OK) {
            say(g, MSG_ERROR, "\ncaution:  zipfile comment truncated\n");
            status = RC_WARNING;
        }
    }

    if (apply_zip64_end(g) == ZIP64_FATAL) {
        name_archive_if_quiet(g);
        say(g, MSG_ERROR,
            "fatal error: read failure while seeking for End-of-centdir-64 signature.\n"
            "  This zipfile is corrupt.\n");
        return worse_status(status, RC_ERROR);
    }

    g.directory_end_offset = (int32_t)(e.central_dir_size + e.central_dir_offset);
    if (g.show_comment > 0) return status;

    g.prefix_bytes = (int32_t)((uint32_t)g.end_record_offset - (uint32_t)g.directory_end_offset);
    if (g.prefix_bytes < 0) {
        say(g, MSG_ERROR, "error [%s]:  missing %s bytes in zipfile\n%s", g.archive_name,
            format_number(g, (int32_t)(0u - (uint32_t)g.prefix_bytes), nullptr, nullptr), k_going_on);
        status = RC_ERROR;
    } else if (g.prefix_bytes > 0 && e.central_dir_offset == 0 && e.central_dir_size != 0) {
        say(g, MSG_ERROR, "error [%s]:  NULL central directory offset\n%s", g.archive_name, k_going_on);
        status = RC_ERROR;
        e.central_dir_offset = (uint32_t)g.prefix_bytes;
        g.prefix_bytes = 0;
    }

    if (g.directory_end_offset == 0 && e.central_dir_size == 0) {
        say(g, MSG_ERROR, "warning [%s]:  zipfile is empty\n", g.archive_name);
        return worse_status(status, RC_WARNING);
    }

    int seek_status;
    if (!central_header_at(g, seek_status)) {
        if (seek_status == RC_SEVERE) return RC_SEVERE;
        // The offsets may count from the start of the file after all.
        g.prefix_bytes = 0;
        if (!central_header_at(g, seek_status)) {
            if (seek_status == RC_SEVERE) return RC_SEVERE;
            say(g, MSG_ERROR, "error [%s]:  start of central directory not found;\n  zipfile corrupt.\n%s",
                g.archive_name, WEXOR_BINARY_HINT);
            return seek_status != RC_OK ? seek_status : RC_SEVERE;
        }
        status = RC_ERROR;
    }

    // After a "q" at a pause nothing is extracted, and no directory made.
    if (console_quit(g)) return status;
    int rc = seek_archive(g, g, g, g.dos, (int32_t)e.central_dir_offset);
    if (rc != RC_OK) return rc;
    return worse_status(status, walk_central_directory(g, g, g, g, g, g, g, g, g, g, g, g.dos));
}

}  // namespace

int open_and_walk_archive(GlobalState& g) {
    if (g.dos->file_status(g.archive_name, &g.file_status) != 0) return RC_NO_ARCHIVE;
    if (g.file_status.is_directory) return RC_IS_DIRECTORY;
    // Offsets here are 32-bit: a larger file is searched as if it ended at
    // the last position they can name.
    g.archive_length = g.file_status.size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)g.file_status.size;

    memset(&g.end, 0, sizeof g.end);
    g.end_record_offset = g.directory_end_offset = 0;
    g.prefix_bytes = 0;
    g.input_next = g.input_buffer;
    g.input_left = 0;

    g.archive_fd = g.dos->open_read(g.archive_name);
    if (g.archive_fd < 0) {
        say(g, MSG_ERROR, "error:  cannot open zipfile [ %s ]\n        %s\n", g.archive_name, g.dos->error_text());
        g.archive_fd = NO_HANDLE;
        return RC_NO_ARCHIVE;
    }
    int status = examine_archive(g);
    g.dos->close(g.archive_fd);
    g.archive_fd = NO_HANDLE;
    return status;
}

uint8_t* read_run_block(GlobalState& g, int32_t& length) {
    if (g.dos->file_status(g.archive_name, &g.file_status) != 0 || g.file_status.is_directory) return nullptr;
    g.archive_length = g.file_status.size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)g.file_status.size;
    g.archive_fd = g.dos->open_read(g.archive_name);
    if (g.archive_fd < 0) {
        g.archive_fd = NO_HANDLE;
        return nullptr;
    }
    // The search's buffer for this look only.
    uint8_t buffer[INPUT_BUFFER_SIZE];
    g.input_buffer = buffer;
    g.carry_over = buffer + ARCHIVE_BLOCK_SIZE;
    uint8_t* block = nullptr;
    uint8_t record[CENTRAL_HEADER_LENGTH];
    // The packer's offsets count from the start of the file: the first
    // central header names the first local header, and the block ends
    // right in front of it.
    if (find_end_record(g) &&
        read_record_at(g, g.buffer_file_offset + (int32_t)(g.input_next - g.input_buffer), record,
                       END_RECORD_LENGTH) &&
        read_record_at(g, get_u32(record + END_DIRECTORY_OFFSET), record, CENTRAL_HEADER_LENGTH) &&
        has_signature(record, SIGNATURE_CENTRAL)) {
        const int64_t trailer = (int64_t)get_u32(record + CENTRAL_LOCAL_HEADER_OFFSET) - RUN_TRAILER_LENGTH;
        if (read_record_at(g, trailer, record, RUN_TRAILER_LENGTH) && has_run_signature(record + 4)) {
            length = (int32_t)get_u32(record);
            if (length > 0 && length <= RUN_BLOCK_MAX && length <= trailer) {
                block = (uint8_t*)g.dos->allocate((size_t)length);
                if (block && !read_record_at(g, trailer - length, block, length)) {
                    g.dos->release(block);
                    block = nullptr;
                }
            }
        }
    }
    g.dos->close(g.archive_fd);
    g.archive_fd = NO_HANDLE;
    g.input_buffer = g.carry_over = nullptr;
    return block;
}

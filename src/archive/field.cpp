// The variable-length fields behind a header: member names (cut to the
// name buffer, translated to the console's character set, lower-cased and
// label-shaped as the member's host asks), extra fields and skipped fields;
// and a member's central name read again when its turn comes.
#include "archive/comment_display.h"
#include "archive/headers.h"
#include "format/extra_fields.h"
#include "input/input.h"
#include "console/say.h"
#include "platform/dos_services.h"

#include <string.h>

namespace {

// Where the input stands, as an offset recorded in the archive.
int32_t archive_position(GlobalState& g) {
    uint32_t in_file = (uint32_t)g.buffer_file_offset + (uint32_t)(g.input_next - g.input_buffer);
    return (int32_t)(in_file - (uint32_t)g.prefix_bytes);
}

void skip_bytes(GlobalState& g, uint32_t length) {
    seek_archive(g, (int32_t)((uint32_t)archive_position(g) + length));
}

// Names from FAT hosts are already in the DOS code page unless the archiver
// is known to write them in ISO 8859-1 (its versions 2.5, 2.6 and 4.0 did so
// in local headers and for members with Unix attributes); HPFS names are in
// the code page, as are those of one NTFS archiver version.
bool name_needs_translation(const EntryInfo& e, int mode) {
    int host = e.host_system, version = e.host_version;
    if (host == 6) return false;
    if (host == 11 && version == 50) return false;
    if (host == 0)
        return (mode == FIELD_LOCAL_NAME || e.high_attributes) && (version == 25 || version == 26 || version == 40);
    return true;
}

// The name as the member's host asks: character set, case, label form.
void shape_name(GlobalState& g, char* name, int mode) {
    const EntryInfo& e = *g.current_entry;
    if (g.name_charset_table && name_needs_translation(e, mode)) {
        for (char* p = name; *p; ++p) {
            uint8_t c = (uint8_t)*p;
            if (c >= 0x80) *p = (char)g.name_charset_table[c - 0x80];
        }
    }
    if (e.lowercase) {
        for (char* p = name; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    }
    // A label stored as eight characters, a dot and three more is one run
    // of eleven.
    if (e.volume_label && strlen(name) > 8 && name[8] == '.') memmove(name + 8, name + 9, strlen(name + 9) + 1);
}

int read_name(GlobalState& g, uint32_t length, int mode) {
    uint32_t excess = 0;
    if (length > (uint32_t)MAX_NAME_LENGTH) {
        say(g, MSG_ERROR, "warning:  filename too long--truncating.\n");
        excess = length - MAX_NAME_LENGTH;
        length = MAX_NAME_LENGTH;
    }
    char* name = g.name_buffer;
    int32_t got = read_block(g, (uint8_t*)name, (int32_t)length);
    if (got != (int32_t)length) {
        name[got > 0 ? got : 0] = 0;
        return RC_EARLY_EOF;
    }
    name[length] = 0;
    shape_name(g, name, mode);

    if (excess) {
        say(g, MSG_ERROR, "[ %s ]\n", shown_name(g, name));
        skip_bytes(g, excess);
        return RC_WARNING;
    }
    return RC_OK;
}

int read_extra(GlobalState& g, uint32_t length) {
    if (g.extra_field) g.dos->release(g.extra_field);
    g.extra_field = nullptr;
    g.extra_field_length = 0;
    uint8_t* data = (uint8_t*)g.dos->allocate(length);
    if (!data) {
        say(g, MSG_ERROR, "warning:  extra field too long (%d).  Ignoring...\n", (int)length);
        skip_bytes(g, length);
        return RC_OK;
    }
    g.extra_field = data;
    int32_t got = read_block(g, data, (int32_t)length);
    if (got != (int32_t)length) {
        g.extra_field_length = got > 0 ? got : 0;
        return RC_EARLY_EOF;
    }
    g.extra_field_length = (int32_t)length;
    if (apply_zip64_field(g, data, length)) g.compressed_left = (int32_t)g.local.compressed_size;
    return RC_OK;
}

}  // namespace

int read_field(GlobalState& g, uint32_t length, int mode) {
    if (length == 0) {
        // The member has no extra field: what is kept of an earlier one must
        // not be taken for its own.
        if (mode == FIELD_EXTRA) g.extra_field_length = 0;
        return RC_OK;
    }
    switch (mode) {
        case FIELD_SHOW_COMMENT:
            return show_archive_comment(g, length);
        case FIELD_CENTRAL_NAME:
        case FIELD_LOCAL_NAME:
            return read_name(g, length, mode);
        case FIELD_EXTRA:
            return read_extra(g, length);
        default:
            skip_bytes(g, length);
            return RC_OK;
    }
}

int read_central_name_again(GlobalState& g) {
    const EntryInfo& e = *g.current_entry;
    int32_t length = e.central_name_length;
    if (length > MAX_NAME_LENGTH) length = MAX_NAME_LENGTH;
    // Read aside first: when the read fails, the name buffer keeps what it had.
    char name[NAME_BUFFER_SIZE];
    if (read_elsewhere(g, e.central_name_position, (uint8_t*)name, length) != length) return RC_EARLY_EOF;
    name[length] = 0;
    memcpy(g.name_buffer, name, (size_t)length + 1);
    shape_name(g, g.name_buffer, FIELD_CENTRAL_NAME);
    return RC_OK;
}

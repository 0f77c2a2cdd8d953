// The variable-length fields behind a header: member names (cut to the
// name buffer, translated to the console's character set, lower-cased and
// label-shaped as the member's host asks), extra fields and skipped fields;
// and a member's central name read again when its turn comes.
#include "archive/headers.h"
#include "format/extra_fields.h"
#include "input/input.h"
#include "console/say.h"
#include "core/text_scan.h"
#include "platform/dos_services.h"

#include <string.h>

namespace {

// Where the input stands, as an offset recorded in the archive.
int32_t archive_position(const InputState& in, const RunResources& run) {
    return (int32_t)(input_file_position(in, run) - (uint32_t)in.prefix_bytes);
}

void skip_bytes(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, uint32_t length) {
    seek_archive(in, run, console, dos, (int32_t)((uint32_t)archive_position(in, run) + length));
}

// Names from FAT hosts are already in the DOS code page unless the archiver
// is known to write them in ISO 8859-1 (its versions 2.5, 2.6 and 4.0 did so
// in local headers and for members with Unix attributes); HPFS names are in
// the code page, as are those of one NTFS archiver version. A name marked
// as UTF-8 is never translated, whatever its host: its bytes above 0x7F are
// not ISO 8859-1.
bool name_needs_translation(const EntryInfo& e, int mode) {
    int host = e.host_system, version = e.host_version;
    if (e.utf8_name) return false;
    if (host == 6) return false;
    if (host == 11 && version == 50) return false;
    if (host == 0)
        return (mode == FIELD_LOCAL_NAME || e.high_attributes) && (version == 25 || version == 26 || version == 40);
    return true;
}

// The name as the member's host asks: character set, case, label form.
void shape_name(const EntryInfo& e, const uint8_t* name_charset_table, char* name, int mode) {
    if (name_charset_table && name_needs_translation(e, mode)) {
        for (char* p = name; *p; ++p) {
            uint8_t c = (uint8_t)*p;
            if (c >= 0x80) *p = (char)name_charset_table[c - 0x80];
        }
    }
    if (e.lowercase) {
        for (char* p = name; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    }
    // A label stored as eight characters, a dot and three more is one run
    // of eleven.
    if (e.volume_label && text_length(name) > 8 && name[8] == '.')
        memmove(name + 8, name + 9, text_length(name + 9) + 1);
}

}  // namespace

int read_name_field(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                    DosServices* dos, const EntryInfo& entry, const uint8_t* name_charset_table, uint32_t length,
                    int mode) {
    if (length == 0) return RC_OK;
    uint32_t excess = 0;
    if (length > (uint32_t)MAX_NAME_LENGTH) {
        say(console, MSG_ERROR, "warning:  filename too long--truncating.\n");
        excess = length - MAX_NAME_LENGTH;
        length = MAX_NAME_LENGTH;
    }
    char* name = headers.name_buffer;
    int32_t got = read_block(in, run, console, dos, (uint8_t*)name, (int32_t)length);
    if (got != (int32_t)length) {
        name[got > 0 ? got : 0] = 0;
        return RC_EARLY_EOF;
    }
    name[length] = 0;
    shape_name(entry, name_charset_table, name, mode);

    if (excess) {
        say(console, MSG_ERROR, "[ %s ]\n", shown_name(console, name));
        skip_bytes(in, run, console, dos, excess);
        return RC_WARNING;
    }
    return RC_OK;
}

int read_extra_field(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                     DosServices* dos, uint32_t length) {
    if (length == 0) {
        // The member has no extra field: what is kept of an earlier one must
        // not be taken for its own.
        headers.extra_field_length = 0;
        return RC_OK;
    }
    if (headers.extra_field) dos->release(headers.extra_field);
    headers.extra_field = nullptr;
    headers.extra_field_length = 0;
    uint8_t* data = (uint8_t*)dos->allocate(length);
    if (!data) {
        say(console, MSG_ERROR, "warning:  extra field too long (%d).  Ignoring...\n", (int)length);
        skip_bytes(in, run, console, dos, length);
        return RC_OK;
    }
    headers.extra_field = data;
    int32_t got = read_block(in, run, console, dos, data, (int32_t)length);
    if (got != (int32_t)length) {
        headers.extra_field_length = got > 0 ? got : 0;
        return RC_EARLY_EOF;
    }
    headers.extra_field_length = (int32_t)length;
    // The Zip64 block may say how much of the member's data there is.
    if (apply_zip64_field(headers, data, length)) limit_member_data(in, (int32_t)headers.local.compressed_size);
    return RC_OK;
}

int skip_field(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, uint32_t length) {
    if (length != 0) skip_bytes(in, run, console, dos, length);
    return RC_OK;
}

int read_central_name_again(HeaderRecords& headers, InputState& in, ConsoleState& console, DosServices* dos,
                            const EntryInfo& e, const uint8_t* name_charset_table) {
    int32_t length = e.central_name_length;
    if (length > MAX_NAME_LENGTH) length = MAX_NAME_LENGTH;
    // Read aside first: when the read fails, the name buffer keeps what it had.
    int32_t got = length;
    const uint8_t* name = read_elsewhere(in, console, dos, e.central_name_position, got);
    if (!name || got != length) return RC_EARLY_EOF;
    memcpy(headers.name_buffer, name, (size_t)length);
    headers.name_buffer[length] = 0;
    shape_name(e, name_charset_table, headers.name_buffer, FIELD_CENTRAL_NAME);
    return RC_OK;
}

void release_extra_field(HeaderRecords& headers, DosServices* dos) {
    if (headers.extra_field) {
        dos->release(headers.extra_field);
        headers.extra_field = nullptr;
    }
    headers.extra_field_length = 0;
}

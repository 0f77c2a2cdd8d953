// The fixed parts of central and local headers, decoded field by field from
// the raw bytes, and what a central header tells about its member's name.
#include "archive/headers.h"

#include <string.h>

#include "input/input.h"
#include "format/record_fields.h"
#include "format/zip_layout.h"

namespace {

// Hosts whose names are upper case by convention: lower-cased with -L.
bool upper_case_host(int host) {
    switch (host) {
        case HOST_FAT: case HOST_VMS: case HOST_VM_CMS: case HOST_CPM: case HOST_TOPS20: case HOST_MVS:
        case HOST_TANDEM:
            return true;
        default:
            return false;
    }
}

// (Aligned as its bytes are: the compiler would start a table this long on
// a 32-byte boundary, with padding in front of it.)
alignas(1) const RecordField k_central_fields[] = {
    RECORD_FIELD(CENTRAL_VERSION_MADE_BY, CentralEntry, version_made_by),
    RECORD_FIELD(CENTRAL_VERSION_NEEDED, CentralEntry, version_needed),
    RECORD_FIELD(CENTRAL_FLAGS, CentralEntry, flags),
    RECORD_FIELD(CENTRAL_METHOD, CentralEntry, method),
    RECORD_FIELD(CENTRAL_LAST_MODIFIED, CentralEntry, last_modified),
    RECORD_FIELD(CENTRAL_CRC, CentralEntry, crc),
    RECORD_FIELD(CENTRAL_COMPRESSED_SIZE, CentralEntry, compressed_size),
    RECORD_FIELD(CENTRAL_UNCOMPRESSED_SIZE, CentralEntry, uncompressed_size),
    RECORD_FIELD(CENTRAL_NAME_LENGTH, CentralEntry, name_length),
    RECORD_FIELD(CENTRAL_EXTRA_LENGTH, CentralEntry, extra_length),
    RECORD_FIELD(CENTRAL_COMMENT_LENGTH, CentralEntry, file_comment_length),
    RECORD_FIELD(CENTRAL_DISK_NUMBER_START, CentralEntry, disk_number_start),
    RECORD_FIELD(CENTRAL_INTERNAL_ATTRIBUTES, CentralEntry, internal_attributes),
    RECORD_FIELD(CENTRAL_EXTERNAL_ATTRIBUTES, CentralEntry, external_attributes),
    RECORD_FIELD(CENTRAL_LOCAL_HEADER_OFFSET, CentralEntry, local_header_offset),
};

const RecordField k_local_fields[] = {
    RECORD_FIELD(LOCAL_VERSION_NEEDED, LocalEntry, version_needed),
    RECORD_FIELD(LOCAL_FLAGS, LocalEntry, flags),
    RECORD_FIELD(LOCAL_METHOD, LocalEntry, method),
    RECORD_FIELD(LOCAL_LAST_MODIFIED, LocalEntry, last_modified),
    RECORD_FIELD(LOCAL_CRC, LocalEntry, crc),
    RECORD_FIELD(LOCAL_COMPRESSED_SIZE, LocalEntry, compressed_size),
    RECORD_FIELD(LOCAL_UNCOMPRESSED_SIZE, LocalEntry, uncompressed_size),
    RECORD_FIELD(LOCAL_NAME_LENGTH, LocalEntry, name_length),
    RECORD_FIELD(LOCAL_EXTRA_LENGTH, LocalEntry, extra_length),
};

template <size_t N>
void decode_fields(const uint8_t* record, void* out, const RecordField (&fields)[N]) {
    decode_record(record, out, fields, (int)N);
}

// Hosts whose file systems know the DOS volume-label attribute.
bool label_host(int host) { return host == HOST_FAT || host == HOST_ATARI || host == HOST_HPFS || host == HOST_NTFS; }

}  // namespace

int32_t read_header_signature(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                              DosServices* dos) {
    memset(headers.signature, 0, sizeof headers.signature);
    return read_block(in, run, console, dos, headers.signature, SIGNATURE_LENGTH);
}

int read_central_header(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                        DosServices* dos, const Options& opt, EntryInfo& e) {
    // The caller has read the signature: the rest of the record goes
    // behind it, so that each field stands at its offset.
    uint8_t h[CENTRAL_HEADER_LENGTH];
    const int32_t rest = CENTRAL_HEADER_LENGTH - SIGNATURE_LENGTH;
    // A record cut short by the end of the file is as unreadable as a
    // missing one: its fields would be bytes that were never read.
    if (read_block(in, run, console, dos, h + SIGNATURE_LENGTH, rest) != rest) return RC_EARLY_EOF;
    CentralEntry& c = headers.central;
    decode_fields(h, &c, k_central_fields);

    e.host_version = h[CENTRAL_VERSION_MADE_BY];
    const uint8_t host = h[CENTRAL_HOST_MADE_BY];
    e.host_system = host > 31 ? 31 : host;
    e.lowercase = (opt.lowercase_names == 1 && upper_case_host(e.host_system)) || opt.lowercase_names >= 2;
    if ((c.external_attributes & DOS_VOLUME_LABEL) && label_host(e.host_system)) {
        e.volume_label = 1;
        e.lowercase = 0;  // labels keep their case
    } else {
        e.volume_label = 0;
    }
    e.high_attributes = (c.external_attributes >> 16) != 0;
    e.utf8_name = (c.flags & FLAG_UTF8_NAME) != 0;
    return RC_OK;
}

int read_local_header(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                      DosServices* dos, const EntryInfo* entry) {
    uint8_t h[LOCAL_HEADER_LENGTH];
    const int32_t rest = LOCAL_HEADER_LENGTH - SIGNATURE_LENGTH;
    if (read_block(in, run, console, dos, h + SIGNATURE_LENGTH, rest) != rest) return RC_EARLY_EOF;
    LocalEntry& l = headers.local;
    decode_fields(h, &l, k_local_fields);
    if (l.flags & FLAG_DATA_DESCRIPTOR) {
        // CRC and sizes follow the data; the central header has them.
        const EntryInfo& e = *entry;
        l.crc = e.crc;
        l.compressed_size = e.compressed_size;
        l.uncompressed_size = e.uncompressed_size;
    }
    limit_member_data(in, (int32_t)l.compressed_size);
    return RC_OK;
}

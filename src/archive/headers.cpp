// The fixed parts of central and local headers, decoded field by field from
// the raw bytes, and what a central header tells about its member's name.
#include "archive/headers.h"

#include "input/input.h"
#include "format/le_bytes.h"

namespace {

// Hosts whose names are upper case by convention: lower-cased with -L.
bool upper_case_host(int host) {
    switch (host) {
        case 0: case 2: case 4: case 9: case 10: case 15: case 17:
            return true;
        default:
            return false;
    }
}

// Hosts whose file systems know the DOS volume-label attribute.
bool label_host(int host) { return host == 0 || host == 5 || host == 6 || host == 11; }

}  // namespace

int read_central_header(GlobalState& g) {
    uint8_t h[42];
    // A record cut short by the end of the file is as unreadable as a
    // missing one: its fields would be bytes that were never read.
    if (read_block(g, h, sizeof h) != (int32_t)sizeof h) return RC_EARLY_EOF;
    CentralEntry& c = g.central;
    c.version_made_by = (uint16_t)get_u16(h + 0);
    c.version_needed = (uint16_t)get_u16(h + 2);
    c.flags = (uint16_t)get_u16(h + 4);
    c.method = (uint16_t)get_u16(h + 6);
    c.last_modified = get_u32(h + 8);
    c.crc = get_u32(h + 12);
    c.compressed_size = get_u32(h + 16);
    c.uncompressed_size = get_u32(h + 20);
    c.name_length = (uint16_t)get_u16(h + 24);
    c.extra_length = (uint16_t)get_u16(h + 26);
    c.file_comment_length = (uint16_t)get_u16(h + 28);
    c.disk_number_start = (uint16_t)get_u16(h + 30);
    c.internal_attributes = (uint16_t)get_u16(h + 32);
    c.external_attributes = get_u32(h + 34);
    c.local_header_offset = get_u32(h + 38);

    EntryInfo& e = *g.current_entry;
    e.host_version = h[0];
    e.host_system = h[1] > 31 ? 31 : h[1];
    e.lowercase = (g.lowercase_names == 1 && upper_case_host(e.host_system)) || g.lowercase_names >= 2;
    if ((c.external_attributes & 0x08) && label_host(e.host_system)) {
        e.volume_label = 1;
        e.lowercase = 0;  // labels keep their case
    } else {
        e.volume_label = 0;
    }
    e.high_attributes = (c.external_attributes >> 16) != 0;
    return RC_OK;
}

int read_local_header(GlobalState& g) {
    uint8_t h[26];
    if (read_block(g, h, sizeof h) != (int32_t)sizeof h) return RC_EARLY_EOF;
    LocalEntry& l = g.local;
    l.version_needed = (uint16_t)get_u16(h + 0);
    l.flags = (uint16_t)get_u16(h + 2);
    l.method = (uint16_t)get_u16(h + 4);
    l.last_modified = get_u32(h + 6);
    l.crc = get_u32(h + 10);
    l.compressed_size = get_u32(h + 14);
    l.uncompressed_size = get_u32(h + 18);
    l.name_length = (uint16_t)get_u16(h + 22);
    l.extra_length = (uint16_t)get_u16(h + 24);
    if (l.flags & 0x0008) {
        // CRC and sizes follow the data; the central header has them.
        const EntryInfo& e = *g.current_entry;
        l.crc = e.crc;
        l.compressed_size = e.compressed_size;
        l.uncompressed_size = e.uncompressed_size;
    }
    g.compressed_left = (int32_t)l.compressed_size;
    return RC_OK;
}

// The Zip64 extended-information block of an extra field: the 64-bit values
// of the sizes, offset and disk number whose header fields are saturated.
#include "format/extra_fields.h"
#include "format/le_bytes.h"

bool apply_zip64_field(HeaderRecords& h, const uint8_t* data, uint32_t length) {
    CentralEntry& c = h.central;
    LocalEntry& l = h.local;
    bool compressed_size_taken = false;
    // Runs for central extra fields (LocalEntry still holds an earlier
    // member) and for local ones (CentralEntry holds the last central
    // header read), so a field counts as saturated when either has it so.
    while (length >= EXTRA_BLOCK_HEADER_LENGTH) {
        uint32_t id = get_u16(data + EXTRA_BLOCK_ID), size = get_u16(data + EXTRA_BLOCK_SIZE);
        if (size > length - EXTRA_BLOCK_HEADER_LENGTH) return compressed_size_taken;
        if (id == EXTRA_ZIP64) {
            const uint8_t* v = data + EXTRA_BLOCK_HEADER_LENGTH;
            uint32_t left = size;
            if (c.uncompressed_size == 0xFFFFFFFFu || l.uncompressed_size == 0xFFFFFFFFu) {
                if (left >= 8) {
                    c.uncompressed_size = l.uncompressed_size = get_u64_narrow(v);
                    v += 8;
                    left -= 8;
                }
            }
            if (c.compressed_size == 0xFFFFFFFFu || l.compressed_size == 0xFFFFFFFFu) {
                if (left >= 8) {
                    c.compressed_size = l.compressed_size = get_u64_narrow(v);
                    compressed_size_taken = true;
                    v += 8;
                    left -= 8;
                }
            }
            if (c.local_header_offset == 0xFFFFFFFFu) {
                if (left >= 8) {
                    c.local_header_offset = get_u64_narrow(v);
                    v += 8;
                    left -= 8;
                }
            }
            if (c.disk_number_start == 0xFFFF) {
                if (left >= 4) c.disk_number_start = (uint16_t)get_u32(v);
            }
        }
        data += EXTRA_BLOCK_HEADER_LENGTH + size;
        length -= EXTRA_BLOCK_HEADER_LENGTH + size;
    }
    return compressed_size_taken;
}

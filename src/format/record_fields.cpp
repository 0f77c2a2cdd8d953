/*
 * Fills a structure from a raw record by looping over a table of offsets and widths.
 */
#include "format/record_fields.h"

#include <string.h>

#include "format/le_bytes.h"

void decode_record(const uint8_t* record, void* out, const RecordField* fields, int count) {
    for (const RecordField* f = fields; f < fields + count; ++f) {
        uint8_t* to = (uint8_t*)out + f->member;
        // Any width other than 2 is taken as 4; RECORD_FIELD lets no other compile.
        if (f->width == 2) {
            uint16_t v = (uint16_t)get_u16(record + f->at);
            memcpy(to, &v, sizeof v);
        } else {
            uint32_t v = get_u32(record + f->at);
            memcpy(to, &v, sizeof v);
        }
    }
}

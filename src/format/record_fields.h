// A fixed record's little-endian fields decoded into a structure of the
// program's own by a table, one entry per field, in place of a load and a
// store for each in the code.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct RecordField {
    uint8_t at;      // where the field starts in the record
    uint8_t member;  // where its value goes in the structure
    uint8_t width;   // bytes, in the record and in the structure alike: 2 or 4
};

template <size_t Width>
constexpr uint8_t record_field_width() {
    static_assert(Width == 2 || Width == 4, "a record field is 2 or 4 bytes wide");
    return (uint8_t)Width;
}

#define RECORD_FIELD(at, type, member) \
    {(uint8_t)(at), (uint8_t)offsetof(type, member), record_field_width<sizeof(type::member)>()}

// Each of the `count` fields from `record` into `out`, a structure of the
// type the table names.
void decode_record(const uint8_t* record, void* out, const RecordField* fields, int count);

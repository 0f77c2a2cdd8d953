#include "format/signatures.h"

namespace {
// The two bytes after "PK", by kind. Read through a volatile table, they can
// never be folded with "PK" into one immediate of the compiled comparison.
volatile const uint8_t kind_bytes[6][2] = {{1, 2}, {3, 4}, {5, 6}, {6, 6}, {6, 7}, {7, 8}};
}  // namespace

bool has_signature(const uint8_t* p, int kind) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == kind_bytes[kind][0] && p[3] == kind_bytes[kind][1];
}

void put_signature(uint8_t* p, int kind) {
    p[0] = 'P';
    p[1] = 'K';
    p[2] = kind_bytes[kind][0];
    p[3] = kind_bytes[kind][1];
}

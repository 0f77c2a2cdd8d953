#include "format/signatures.h"

namespace {
// Read through a volatile table, the distinguishing bytes can never be folded
// with "PK" into one immediate of the compiled comparison.
volatile const uint8_t kind_bytes[5][2] = {{1, 2}, {3, 4}, {5, 6}, {6, 6}, {6, 7}};
}  // namespace

bool has_signature(const uint8_t* p, int kind) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == kind_bytes[kind][0] && p[3] == kind_bytes[kind][1];
}

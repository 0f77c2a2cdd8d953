#include "format/run_block.h"

namespace {
// The signature "WexorRun", each byte one more than its own value: read
// through a volatile table, the bytes are never folded into one immediate
// of the comparison, and the table does not hold the signature either.
volatile const uint8_t signature_plus_one[RUN_SIGNATURE_LENGTH] = {'W' + 1, 'e' + 1, 'x' + 1, 'o' + 1,
                                                                   'r' + 1, 'R' + 1, 'u' + 1, 'n' + 1};
}  // namespace

bool has_run_signature(const uint8_t* p) {
    for (int i = 0; i < RUN_SIGNATURE_LENGTH; ++i)
        if (p[i] != (uint8_t)(signature_plus_one[i] - 1)) return false;
    return true;
}

void put_run_signature(uint8_t* p) {
    for (int i = 0; i < RUN_SIGNATURE_LENGTH; ++i) p[i] = (uint8_t)(signature_plus_one[i] - 1);
}

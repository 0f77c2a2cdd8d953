// The record signatures of the archive: "PK" followed by two bytes that tell
// the records apart.
#pragma once
#include <stdint.h>

enum : int {
    SIGNATURE_CENTRAL = 0,      // "PK" 1 2
    SIGNATURE_LOCAL = 1,        // "PK" 3 4
    SIGNATURE_END = 2,          // "PK" 5 6
    SIGNATURE_ZIP64_END = 3,    // "PK" 6 6
    SIGNATURE_ZIP64_LOCATOR = 4 // "PK" 6 7
};

// True when the four bytes at p are the signature of that kind. The program
// ships in front of the archive and the end-record search scans the file
// backwards, so the end signature must never stand in the program's own
// bytes: the comparison is built so that no signature is compiled as one
// four-byte constant.
bool has_signature(const uint8_t* p, int kind);

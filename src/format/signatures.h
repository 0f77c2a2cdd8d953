// Record signatures compared and written by kind (SIGNATURE_..., in
// format/zip_layout.h).
#pragma once
#include <stdint.h>

#include "format/zip_layout.h"

// True when the four bytes at p are the signature of that kind. The program
// ships in front of the archive and the end-record search scans the file
// backwards, so the end signature must never stand in the program's own
// bytes: the comparison is built so that no signature is compiled as one
// four-byte constant.
bool has_signature(const uint8_t* p, int kind);

// Writes the four bytes of the signature of that kind at p, built the same
// way (the packer's records).
void put_signature(uint8_t* p, int kind);

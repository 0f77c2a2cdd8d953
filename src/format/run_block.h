// The run configuration of an installer: a block that the packer puts
// directly in front of the archive's first local header, which ZIP readers
// take for bytes between members and the program reads to know what to run
// after extracting. The block is
//
//   flags (1 byte) | program NUL | target NUL | argument NUL ... |
//   length of all that (4 bytes, little-endian) | signature (8 bytes)
//
// so that its end, read back from the local header, says whether there is
// one and how long it is. An empty target means a private temporary folder.
#pragma once
#include <stdint.h>

enum : int {
    RUN_SIGNATURE_LENGTH = 8,
    RUN_TRAILER_LENGTH = 4 + RUN_SIGNATURE_LENGTH,
    // The most the block holds in front of its trailer.
    RUN_BLOCK_MAX = 65536,
    // Flags: the temporary folder is kept afterwards.
    RUN_KEEP_FOLDER = 0x01,
};

// True when the eight bytes at p are the run block's signature. The program
// stands in front of archives that hold no block: the bytes in front of
// their first local header are then the program's own last bytes, so the
// signature must stand nowhere in the program, and is never compiled as
// one constant.
bool has_run_signature(const uint8_t* p);
// Writes the signature at p (the packer's blocks).
void put_run_signature(uint8_t* p);

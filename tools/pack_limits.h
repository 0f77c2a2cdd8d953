// What the packer writes as "made on MS-DOS", and the limits of the stub that
// it checks its input against. The record layout itself is the stub's
// (format/zip_layout.h).
#pragma once
#include <stdint.h>

#include "format/zip_layout.h"

namespace pack {

// Version 2.0 on host 0 (MS-DOS): what the stub reads best. "Version made
// by" and "version needed" both hold it; the Zip64 end record itself says
// VERSION_ZIP64, the version that introduced it.
constexpr uint16_t VERSION_DOS_20 = 20 | (HOST_FAT << 8);
// Members with a Unix mode are marked as made on Unix, with the same version
// (what they need stays VERSION_DOS_20), so that readers restore the mode.
constexpr uint16_t VERSION_UNIX_20 = 20 | (HOST_UNIX << 8);

// Every size and offset the stub keeps is 32-bit, and the all-ones value
// means "look in the Zip64 block": a file must be smaller than that.
constexpr uint64_t MAX_MEMBER_SIZE = 0xFFFFFFFEu;
constexpr uint64_t MAX_OFFSET = 0xFFFFFFFEu;
// More members than this need the Zip64 end records.
constexpr uint64_t MAX_CLASSIC_ENTRIES = 0xFFFF;
// The stub cuts longer names.
constexpr uint32_t MAX_NAME_LENGTH = 511;
constexpr uint32_t MAX_COMMENT_LENGTH = 0xFFFF;

}  // namespace pack

// The numbers of the archive format that the packer writes and reads:
// record signatures and lengths, the values it writes as "made on MS-DOS",
// extra-block IDs, DOS attribute bits and the 32-bit limits of the stub.
#pragma once
#include <stdint.h>

namespace pack {

constexpr uint32_t SIG_LOCAL = 0x04034B50;
constexpr uint32_t SIG_CENTRAL = 0x02014B50;
constexpr uint32_t SIG_END = 0x06054B50;
constexpr uint32_t SIG_ZIP64_END = 0x06064B50;
constexpr uint32_t SIG_ZIP64_LOCATOR = 0x07064B50;
constexpr uint32_t SIG_DATA_DESCRIPTOR = 0x08074B50;

constexpr uint32_t LOCAL_HEADER_SIZE = 30;
constexpr uint32_t CENTRAL_HEADER_SIZE = 46;
constexpr uint32_t END_RECORD_SIZE = 22;
constexpr uint32_t ZIP64_END_SIZE = 56;
constexpr uint32_t ZIP64_LOCATOR_SIZE = 20;

// Version 2.0 on host 0 (MS-DOS): what the stub reads best. "Version made
// by" and "version needed" both hold it; the Zip64 end record itself says
// 4.5, the version that introduced it.
constexpr uint16_t VERSION_DOS_20 = 20;
constexpr uint16_t VERSION_ZIP64 = 45;

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATE = 8;

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;

constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_PKWARE_UNIX = 0x000D;
constexpr uint16_t EXTRA_TIMESTAMP = 0x5455;
constexpr uint16_t EXTRA_UNIX_FIRST = 0x5855;
constexpr uint8_t TIMESTAMP_MODIFIED = 0x01;

constexpr uint8_t DOS_READ_ONLY = 0x01;
constexpr uint8_t DOS_HIDDEN = 0x02;
constexpr uint8_t DOS_SYSTEM = 0x04;
constexpr uint8_t DOS_VOLUME_LABEL = 0x08;
constexpr uint8_t DOS_DIRECTORY = 0x10;
constexpr uint8_t DOS_ARCHIVE = 0x20;

constexpr uint16_t INTERNAL_TEXT = 0x0001;

// Host bytes of "version made by" whose external attributes carry a Unix
// mode in their upper 16 bits.
constexpr uint8_t HOST_UNIX = 3;
constexpr uint8_t HOST_OSX = 19;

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

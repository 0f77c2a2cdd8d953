// The layout of the archive's records, in one place for the program and the
// packer: the kinds of record, the length of each record's fixed part, where
// each field stands in it, and the numbers its fields hold. An offset counts
// from the record's first byte, its signature. Fields are read and written
// byte by byte through format/le_bytes.h, never by laying structures over
// memory.
#pragma once
#include <stdint.h>

// --- record signatures -------------------------------------------------------
// Every record begins with "PK" and two bytes that tell the kinds apart. The
// program ships in front of the archive it reads and the end-record search
// scans the file backwards, so the end record's signature must never stand
// in the program's own bytes: no signature is spelt as one 32-bit number,
// and both programs compare and write them by kind (format/signatures.h).
enum : int {
    SIGNATURE_CENTRAL = 0,          // "PK" 1 2
    SIGNATURE_LOCAL = 1,            // "PK" 3 4
    SIGNATURE_END = 2,              // "PK" 5 6
    SIGNATURE_ZIP64_END = 3,        // "PK" 6 6
    SIGNATURE_ZIP64_LOCATOR = 4,    // "PK" 6 7
    SIGNATURE_DATA_DESCRIPTOR = 5,  // "PK" 7 8
};
enum : int { SIGNATURE_LENGTH = 4 };

// --- local file header: 30 bytes, then the name and the extra field -----------
enum : int {
    LOCAL_VERSION_NEEDED = 4,
    LOCAL_FLAGS = 6,
    LOCAL_METHOD = 8,
    LOCAL_LAST_MODIFIED = 10,  // DOS time in the low 16 bits, DOS date in the high
    LOCAL_CRC = 14,
    LOCAL_COMPRESSED_SIZE = 18,
    LOCAL_UNCOMPRESSED_SIZE = 22,
    LOCAL_NAME_LENGTH = 26,
    LOCAL_EXTRA_LENGTH = 28,
    LOCAL_HEADER_LENGTH = 30,
};

// --- central file header: 46 bytes, then the name, extra field and comment ----
enum : int {
    CENTRAL_VERSION_MADE_BY = 4,  // the version (major × 10 + minor) ...
    CENTRAL_HOST_MADE_BY = 5,     // ... and the host system it was made on
    CENTRAL_VERSION_NEEDED = 6,
    CENTRAL_FLAGS = 8,
    CENTRAL_METHOD = 10,
    CENTRAL_LAST_MODIFIED = 12,
    CENTRAL_CRC = 16,
    CENTRAL_COMPRESSED_SIZE = 20,
    CENTRAL_UNCOMPRESSED_SIZE = 24,
    CENTRAL_NAME_LENGTH = 28,
    CENTRAL_EXTRA_LENGTH = 30,
    CENTRAL_COMMENT_LENGTH = 32,
    CENTRAL_DISK_NUMBER_START = 34,
    CENTRAL_INTERNAL_ATTRIBUTES = 36,
    CENTRAL_EXTERNAL_ATTRIBUTES = 38,  // DOS attributes in the low byte
    CENTRAL_LOCAL_HEADER_OFFSET = 42,
    CENTRAL_HEADER_LENGTH = 46,
};

// --- data descriptor, behind the data when FLAG_DATA_DESCRIPTOR is set -------
enum : int {
    DESCRIPTOR_CRC = 4,
    DESCRIPTOR_COMPRESSED_SIZE = 8,
    DESCRIPTOR_UNCOMPRESSED_SIZE = 12,
    DESCRIPTOR_LENGTH = 16,
};

// --- end-of-central-directory record: 22 bytes, then the archive comment -----
enum : int {
    END_THIS_DISK = 4,
    END_DIRECTORY_DISK = 6,
    END_ENTRIES_THIS_DISK = 8,
    END_TOTAL_ENTRIES = 10,
    END_DIRECTORY_SIZE = 12,
    END_DIRECTORY_OFFSET = 16,
    END_COMMENT_LENGTH = 20,
    END_RECORD_LENGTH = 22,
};

// --- Zip64 end-of-central-directory record: its first 56 bytes ---------------
enum : int {
    ZIP64_END_REST_LENGTH = 4,  // 8 bytes: the length of the record behind this field
    ZIP64_END_VERSION_MADE_BY = 12,
    ZIP64_END_VERSION_NEEDED = 14,
    ZIP64_END_THIS_DISK = 16,
    ZIP64_END_DIRECTORY_DISK = 20,
    ZIP64_END_ENTRIES_THIS_DISK = 24,  // 8 bytes, as are the three that follow
    ZIP64_END_TOTAL_ENTRIES = 32,
    ZIP64_END_DIRECTORY_SIZE = 40,
    ZIP64_END_DIRECTORY_OFFSET = 48,
    ZIP64_END_LENGTH = 56,
};

// --- Zip64 end-of-central-directory locator: 20 bytes ------------------------
enum : int {
    ZIP64_LOCATOR_END_DISK = 4,
    ZIP64_LOCATOR_END_OFFSET = 8,  // 8 bytes
    ZIP64_LOCATOR_TOTAL_DISKS = 16,
    ZIP64_LOCATOR_LENGTH = 20,
};

// --- extra field: blocks of an ID, a data size and the data -------------------
enum : int {
    EXTRA_BLOCK_ID = 0,
    EXTRA_BLOCK_SIZE = 2,
    EXTRA_BLOCK_HEADER_LENGTH = 4,
};

enum : uint16_t {
    EXTRA_ZIP64 = 0x0001,
    EXTRA_PKWARE_UNIX = 0x000D,
    EXTRA_TIMESTAMP = 0x5455,  // extended time stamp
    EXTRA_UNIX_FIRST = 0x5855,
    EXTRA_UNIX_SECOND = 0x7855,
    EXTRA_UNIX_THIRD = 0x7875,
};

// The extended time stamp's data: a flags byte, then a 32-bit Unix time for
// each flag set, in the order of the flags.
enum : int {
    TIME_MODIFIED = 1,
    TIME_ACCESSED = 2,
    TIME_CREATED = 4,
};

// --- field values -------------------------------------------------------------
enum : uint16_t {
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
};

// Bits of the general-purpose flags.
enum : uint16_t {
    FLAG_ENCRYPTED = 0x0001,
    FLAG_DATA_DESCRIPTOR = 0x0008,  // CRC and sizes follow the data
    FLAG_UTF8_NAME = 0x0800,
};

// Bit of the internal attributes: the member is marked as text.
const uint16_t INTERNAL_TEXT = 0x0001;

// The DOS attribute bits of the external attributes' low byte.
enum : uint8_t {
    DOS_READ_ONLY = 0x01,
    DOS_HIDDEN = 0x02,
    DOS_SYSTEM = 0x04,
    DOS_VOLUME_LABEL = 0x08,
    DOS_DIRECTORY = 0x10,
    DOS_ARCHIVE = 0x20,
};

// A Unix mode, as members made on Unix hold it in the upper 16 bits of the
// external attributes: the file type, then set-user-ID, set-group-ID, sticky
// and the nine permission bits.
enum : uint32_t {
    UNIX_TYPE_MASK = 0170000,
    UNIX_DIRECTORY = 0040000,
    UNIX_REGULAR = 0100000,
};

// Host systems of "version made by" and "version needed", the ones that
// this system treats apart.
enum : int {
    HOST_FAT = 0,  // MS-DOS, the FAT file system
    HOST_VMS = 2,
    HOST_UNIX = 3,
    HOST_VM_CMS = 4,
    HOST_ATARI = 5,
    HOST_HPFS = 6,  // OS/2
    HOST_CPM = 9,
    HOST_TOPS20 = 10,
    HOST_NTFS = 11,  // Windows
    HOST_MVS = 15,
    HOST_TANDEM = 17,
    HOST_OSX = 19,
};

// The version, times ten, that introduced the Zip64 records.
const uint16_t VERSION_ZIP64 = 45;

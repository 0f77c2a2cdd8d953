// Parsed ZIP records and the per-member bookkeeping of a run.
#pragma once
#include <stdint.h>

struct EndRecord {
    uint16_t this_disk_number;
    uint16_t central_dir_disk;
    uint32_t entries_this_disk;
    uint32_t total_entries;
    uint32_t central_dir_size;
    uint32_t central_dir_offset;
    uint16_t comment_length;
    int32_t has_zip64_end;
    int32_t zip64_values_used;
};

struct CentralEntry {
    uint16_t version_made_by;  // low byte version, high byte host system
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t last_modified;  // DOS date in the high 16 bits, time in the low
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;
    uint16_t file_comment_length;
    uint16_t disk_number_start;
    uint16_t internal_attributes;
    uint32_t external_attributes;
    uint32_t local_header_offset;
};

struct LocalEntry {
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t last_modified;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;
};

// What the run keeps of one admitted member between the walk and extraction.
struct EntryInfo {
    uint32_t offset;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t crc;
    uint8_t host_version;
    uint8_t host_system;
    // Where the member's name stands in the central directory: its file
    // position and the number of its bytes that were read (at most the name
    // buffer's capacity). The member is named by these bytes throughout; the
    // name is read again at the member instead of being kept in every slot.
    uint16_t central_name_length;
    // The DOS attributes in the low byte; for a file or directory made on
    // Unix, its mode in the upper 16 bits.
    uint32_t file_attributes;
    uint32_t central_name_position;
    uint8_t encrypted : 1;
    uint8_t marked_as_text : 1;
    uint8_t convert_line_ends : 1;
    uint8_t lowercase : 1;
    uint8_t volume_label : 1;
    uint8_t high_attributes : 1;
    uint8_t utf8_name : 1;  // general-purpose bit 11: the name is UTF-8
};

struct EntryTimes {
    int32_t access;
    int32_t modification;
    int32_t creation;
};

// The one shared file-status record; valid until the next query.
struct FileStatus {
    int32_t exists;
    int32_t is_directory;
    int32_t is_char_device;
    int32_t owner_writable;
    int64_t size;
    uint32_t modified;  // calendar seconds since 1970
};

// One entry of a Huffman lookup table.
struct HuffEntry {
    uint8_t op;
    uint8_t bits;
    union {
        uint16_t value;
        HuffEntry* next;
    };
};

// The blocks of lookup tables that a code no longer needs, kept for the
// tables of the next codes instead of going back to the system: by width
// (a block of width w holds 2^w entries behind its header), each width a
// chain through the headers.
struct KeptTables {
    HuffEntry* by_width[17];
    uint32_t entries;  // how many entries the kept blocks hold together
};

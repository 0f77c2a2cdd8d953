// A byte-exact ZIP writer for tests. Every field of every record can be set,
// and every record can be damaged on purpose, so that a test shows exactly
// the bytes the stub has to cope with.
//
// Typical use:
//
//   zipb::Archive a;
//   a.members.push_back(zipb::stored("hello.txt", "Hello\n"));
//   a.members.push_back(zipb::deflated("big.bin", data, 9));
//   a.comment = "made by a test";
//   zipb::Layout where;                       // optional: where each record went
//   std::string bytes = zipb::build_string(a, &where);
//
// Offsets. Every offset the archive records (local-header offsets, the
// central-directory offset, the Zip64 end record's offset in the locator)
// is the record's position counted from the first byte of the archive proper
// (behind `prefix`) plus `offset_base`:
//   - "unadjusted" (the usual self-extractor: `cat stub archive`): leave
//     offset_base 0 and prepend the stub yourself, or put it in `prefix`;
//   - "adjusted" (offsets count from the start of the final file): set
//     offset_base to the number of bytes that will stand in front of the
//     archive (prefix.size(), or the stub's length when you prepend it).
//
// Damage. Each member has `local` and `central` overrides (std::optional per
// header field: what is written instead of the computed value) and raw
// patches; the archive has overrides for the end records, `gap` bytes
// between the central directory and the end records, `trailer` bytes after
// the comment, and patch()/truncate() helpers on the finished bytes.
#pragma once
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace zipb {

// Host systems (high byte of "version made by").
enum Host : uint8_t { HOST_FAT = 0, HOST_AMIGA = 1, HOST_VMS = 2, HOST_UNIX = 3, HOST_HPFS = 6,
                      HOST_MAC = 7, HOST_NTFS = 11, HOST_VFAT = 14, HOST_OSX = 19 };

// DOS date/time word: date in the high 16 bits, time (seconds / 2) in the low.
uint32_t dos_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Raw Deflate (no zlib header) of `data` at `level` (0..9) with a zlib
// strategy (Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_HUFFMAN_ONLY 2, Z_RLE 3,
// Z_FIXED 4).
std::string deflate_raw(const std::string& data, int level = 6, int strategy = 0);
uint32_t crc32_of(const std::string& data);

// Little-endian appenders, for hand-made records and extra blocks.
void put16(std::string& s, uint32_t v);
void put32(std::string& s, uint32_t v);
void put64(std::string& s, uint64_t v);

// --- extra-field blocks ----------------------------------------------------
// One block: 2-byte ID, 2-byte size (the data's length unless given), data.
std::string extra_block(uint16_t id, const std::string& data, std::optional<uint16_t> size = {});
// 0x5455 extended time stamp: flags byte (bit 0 mtime, 1 atime, 2 ctime),
// then the times whose flag is set, in that order. `times` holds the values
// to write, in order (so a block may claim more times than it holds).
std::string extra_timestamp(uint8_t flags, const std::vector<uint32_t>& times);
// 0x5855 (first Unix form) / 0x000D (PKWARE Unix): atime, mtime, then `rest`.
std::string extra_unix1(uint32_t atime, uint32_t mtime, const std::string& rest = "", uint16_t id = 0x5855);
// 0x0001 Zip64 extended information: the values given, in the order
// uncompressed size, compressed size, local-header offset (8 bytes each),
// disk number start (4 bytes). Leave out those the header does not saturate.
std::string extra_zip64(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed = {},
                        std::optional<uint64_t> offset = {}, std::optional<uint32_t> disk = {});

// --- members ---------------------------------------------------------------
// Values written instead of the computed ones (a header field each).
struct HeaderOverrides {
    std::optional<uint32_t> signature;
    std::optional<uint16_t> version_made_by;  // central only
    std::optional<uint16_t> version_needed;
    std::optional<uint16_t> flags;
    std::optional<uint16_t> method;
    std::optional<uint32_t> last_modified;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint16_t> name_length;
    std::optional<uint16_t> extra_length;
    std::optional<uint16_t> file_comment_length;   // central only
    std::optional<uint16_t> disk_number_start;     // central only
    std::optional<uint16_t> internal_attributes;   // central only
    std::optional<uint32_t> external_attributes;   // central only
    std::optional<uint32_t> local_header_offset;   // central only
};

// Bytes written over a record after it has been laid out: `at` counts from
// the record's signature.
struct Patch {
    size_t at;
    std::string bytes;
};

struct Member {
    std::string name;            // any bytes; a directory ends in "/"
    std::optional<std::string> local_name;  // written in the local header instead of `name`
    std::string data;            // the uncompressed contents
    uint16_t method = 0;         // 0 stored, 8 Deflate, anything else is written as given
    int level = 6;               // Deflate level and strategy (method 8 without `raw`)
    int strategy = 0;
    std::optional<std::string> raw;  // compressed bytes to write instead of compressing `data`
    uint8_t version_made = 20;   // "version made by": version byte and host
    uint8_t host = HOST_FAT;
    uint16_t version_needed = 20;
    uint16_t flags = 0;          // bit 3 is added when data_descriptor is set
    uint32_t dos_time = 0x58210000;  // 2024-01-01 00:00:00
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;  // 0x10 is added for a name ending in "/"
    uint16_t disk_number_start = 0;
    std::string local_extra, central_extra, file_comment;

    // Sizes and CRC follow the data in a descriptor (flag bit 3); the local
    // header then holds zeros there (unless overridden).
    bool data_descriptor = false;
    bool descriptor_signature = true;  // descriptor begins with "PK",7,8
    // Zip64 member: both headers write 0xFFFFFFFF for the sizes (and the
    // central one for the offset) and a 0x0001 block carrying the real
    // values is put in front of the given extra fields.
    bool zip64 = false;

    HeaderOverrides local, central;
    std::vector<Patch> local_patches, central_patches;
    std::string after_data;      // stray bytes after the data (and descriptor)
    bool omit_central = false;   // local header and data only
    bool omit_local = false;     // central header only (its offset then points at what follows)
};

Member stored(const std::string& name, const std::string& data);
Member deflated(const std::string& name, const std::string& data, int level = 6, int strategy = 0);
Member directory(const std::string& name);  // adds the "/" when missing

// --- the archive -----------------------------------------------------------
struct EndOverrides {
    std::optional<uint32_t> signature;
    std::optional<uint16_t> this_disk_number, central_dir_disk;
    std::optional<uint16_t> entries_this_disk, total_entries;
    std::optional<uint32_t> central_dir_size, central_dir_offset;
    std::optional<uint16_t> comment_length;
};

struct Zip64Overrides {
    // Zip64 end record (56 bytes + extensible data).
    std::optional<uint32_t> signature;
    std::optional<uint64_t> record_size;
    std::optional<uint32_t> this_disk, central_dir_disk;
    std::optional<uint64_t> entries_this_disk, total_entries;
    std::optional<uint64_t> central_dir_size, central_dir_offset;
    std::string extensible;
    // Locator (20 bytes).
    std::optional<uint32_t> locator_signature;
    std::optional<uint32_t> locator_disk;        // disk holding the Zip64 end record (0)
    std::optional<uint64_t> locator_offset;      // recorded offset of the Zip64 end record
    std::optional<uint32_t> total_disks;         // (1)
    std::string between_record_and_locator;      // stray bytes there
};

struct Archive {
    std::vector<Member> members;
    std::string comment;
    std::string prefix;          // bytes written in front of the archive (a stub, junk)
    int64_t offset_base = 0;     // added to every recorded offset (see the top of this file)
    std::string gap;             // stray bytes between the central directory and the end records
    std::string trailer;         // bytes after the comment (garbage appended later)

    // Zip64 end record and locator in front of the classic end record.
    bool zip64_end = false;
    // With zip64_end: the classic record holds all ones for its counts, size
    // and offset (the Zip64 record holds the values).
    bool saturate_end = false;
    EndOverrides end;
    Zip64Overrides z64;
    std::vector<Patch> end_patches;  // over the classic end record
};

// Where the records went, as positions in the returned bytes (prefix included).
struct Layout {
    std::vector<size_t> local_header, data, central_header;
    size_t central_dir = 0;      // first central header
    size_t central_dir_size = 0;
    size_t zip64_end = 0, zip64_locator = 0;  // 0 when not written
    size_t end_record = 0;
    size_t archive_start = 0;    // prefix.size()
};

std::string build_string(const Archive& a, Layout* where = nullptr);
std::vector<uint8_t> build(const Archive& a, Layout* where = nullptr);

// Damage on the finished bytes.
void patch(std::string& bytes, size_t at, const std::string& with);
void patch16(std::string& bytes, size_t at, uint16_t v);
void patch32(std::string& bytes, size_t at, uint32_t v);
std::string truncated(const std::string& bytes, size_t length);

// Bytes that do not compress: an xorshift sequence from `seed` (not 0), the
// same bytes for the same seed.
std::string noise(size_t n, uint32_t seed);

// File helpers: write bytes to a path (mode 0755 when executable); read a
// whole file (the stub, to prepend it).
bool write_file(const std::string& path, const std::string& bytes, bool executable = false);
std::string read_file(const std::string& path);

}  // namespace zipb

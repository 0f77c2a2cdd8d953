// One member of the archive to be written, as the input scan and the input
// archive reader describe it, before its data is read.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace pack {

enum class Source {
    Directory,   // a directory entry: no data
    File,        // a file on disk, compressed while it is written
    ArchiveData  // a member of an input archive, copied as it is stored there
};

struct Member {
    std::string name;  // archive name: "/" separators, directories end in "/"
    Source source = Source::File;
    std::string origin;  // shown in messages: the path, or "archive.zip: name"

    uint8_t dos_attributes = 0;    // the low byte of the external attributes
    uint32_t unix_mode = 0;        // st_mode, type and permissions; not 0: made on Unix
    uint16_t internal_attributes = 0;
    uint16_t name_flags = 0;       // FLAG_UTF8_NAME or 0
    uint32_t dos_time = 0;         // DOS date (high 16 bits) and time (low 16 bits)
    bool has_unix_time = false;    // the 0x5455 block is written only with a time
    uint32_t unix_mtime = 0;

    // Source::File
    std::string path;
    uint64_t size = 0;  // as the scan saw it; the data read decides

    // Source::ArchiveData (path is the input archive)
    uint64_t data_offset = 0;  // first byte of the stored data in that file
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
};

using MemberList = std::vector<Member>;

}  // namespace pack

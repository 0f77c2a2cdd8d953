// Writing the data of one member behind its local header: a file compressed
// (or stored), or an input archive's member copied as it is stored there.
#pragma once
#include <stdint.h>

#include "compression_pool.h"
#include "member.h"
#include "output_file.h"

namespace pack {

struct DataResult {
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    bool looks_like_text = false;
};

// Writes member `index`, a file, as the pool compressed it, or stored when
// Deflate does not make it smaller or the pool was told to store. The data
// actually read decides the sizes and CRC-32; a file that grows to 4 GiB
// while it is read, or changes between two reads, is refused.
DataResult write_file_data(OutputFile& out, const Member& m, CompressionPool& pool, size_t index);

// Copies the member's stored bytes from its input archive, first checking
// that they decompress to the recorded size and CRC-32, so that a damaged
// input archive never yields a damaged output.
DataResult copy_archive_data(OutputFile& out, const Member& m);

}  // namespace pack

// The archive behind the stub: local headers and data member by member, then
// the central directory and the end records. Every offset counts from the
// first byte of the output file (the stub's bytes included), so the result
// is a ZIP archive for any reader and needs no compensation by the stub.
#pragma once
#include <stdint.h>

#include <string>

#include "compression_pool.h"
#include "member.h"
#include "output_file.h"

namespace pack {

class ArchiveWriter {
public:
    // Files' data comes from the pool, which compresses them ahead.
    ArchiveWriter(OutputFile& out, CompressionPool& pool) : out_(out), pool_(pool) {}

    // Copies the stub program to the front of the output.
    void write_stub(const std::string& stub_path);
    // Member `index` of the list the pool was made from.
    void add(const Member& m, size_t index);
    // The central directory and end records (Zip64 ones above 65,535
    // members) with the archive comment.
    void finish(const std::string& comment);

    uint64_t members() const { return count_; }

private:
    uint64_t checked_offset(const std::string& what) const;
    OutputFile& out_;
    CompressionPool& pool_;
    std::string central_;
    uint64_t count_ = 0;
};

}  // namespace pack

// The archive behind the stub: local headers and data member by member, then
// the central directory and the end records. Every offset counts from the
// first byte of the output file (the stub's bytes included), so the result
// is a ZIP archive for any reader and needs no compensation by the stub.
#pragma once
#include <stdint.h>

#include <string>

#include "member.h"
#include "output_file.h"

namespace pack {

class ArchiveWriter {
public:
    ArchiveWriter(OutputFile& out, int level) : out_(out), level_(level) {}

    // Copies the stub program to the front of the output.
    void write_stub(const std::string& stub_path);
    void add(const Member& m);
    // The central directory and end records (Zip64 ones above 65,535
    // members) with the archive comment.
    void finish(const std::string& comment);

    uint64_t members() const { return count_; }

private:
    uint64_t checked_offset(const std::string& what) const;
    OutputFile& out_;
    int level_;
    std::string central_;
    uint64_t count_ = 0;
};

}  // namespace pack

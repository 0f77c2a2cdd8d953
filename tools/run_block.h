// The run configuration of an installer, as the packer's options give it,
// checked against the members and written as the block that stands in front
// of the first local header (src/format/run_block.h has its layout).
#pragma once
#include <string>
#include <vector>

#include "member.h"

namespace pack {

struct RunConfig {
    std::string program;  // empty: no run configuration, a plain archive
    std::vector<std::string> args;
    std::string target;   // empty: a private temporary folder
    bool keep = false;
    bool given() const { return !program.empty(); }
};

// Refuses a configuration the stub could not carry out: a relative program
// that is no file member of the archive (".." never leaves the tree), an
// archive without members (there is no local header to stand in front of),
// an empty argument to --target, or a block longer than the stub reads.
void check_run_config(const RunConfig& run, const MemberList& members);

// The block's bytes, trailer included.
std::string run_block(const RunConfig& run);

}  // namespace pack

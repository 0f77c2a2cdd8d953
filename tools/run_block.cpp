/*
 * Checks a run configuration against the archive's members and turns it into a block of one flag
 * byte, NUL-terminated strings and a trailer. The check builds the block itself to measure it, so
 * the tested length is that of the bytes written later. It has to come first, since building the
 * block refuses nothing.
 */
#include "run_block.h"

#include <stdint.h>

#include "format/le_bytes.h"
#include "format/run_block.h"
#include "pack_error.h"

namespace pack {

namespace {

// A relative program as a member name: "." and empty components dropped;
// empty when a ".." would climb out of the tree.
std::string member_name_of(const std::string& program) {
    std::string name;
    size_t at = 0;
    while (at <= program.size()) {
        size_t slash = program.find('/', at);
        if (slash == std::string::npos) slash = program.size();
        std::string part = program.substr(at, slash - at);
        at = slash + 1;
        // "./bin//app" becomes "bin/app", and a trailing slash adds nothing.
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::string();
        name += (name.empty() ? "" : "/") + part;
    }
    return name;
}

}  // namespace

void check_run_config(const RunConfig& run, const MemberList& members) {
    if (members.empty()) throw PackError("--run needs at least one member in the archive");
    // An absolute program is not looked up among the members.
    if (run.program[0] != '/') {
        std::string name = member_name_of(run.program);
        bool found = false;
        for (const Member& m : members) found = found || (m.source != Source::Directory && m.name == name);
        if (!found)
            throw PackError("--run " + run.program +
                            ": no such file among the members (a relative program runs from the extracted tree)");
    }
    if (run_block(run).size() - RUN_TRAILER_LENGTH > RUN_BLOCK_MAX)
        throw PackError("the program, its arguments and the target take more than 65,536 bytes");
}

std::string run_block(const RunConfig& run) {
    std::string block(1, static_cast<char>(run.keep ? RUN_KEEP_FOLDER : 0));
    // An empty target still writes its NUL, so the arguments start at the third string.
    block += run.program + '\0' + run.target + '\0';
    for (const std::string& a : run.args) block += a + '\0';
    uint8_t trailer[RUN_TRAILER_LENGTH];
    // Counts flag and strings without the trailer: program "a", no target, no arguments gives 1 +
    // 2 + 1 = 4.
    put_u32(trailer, static_cast<uint32_t>(block.size()));
    put_run_signature(trailer + 4);
    return block + std::string(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

}  // namespace pack

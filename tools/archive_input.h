// Reading an existing ZIP archive given as an input: its members are listed
// with where their stored data lies, so that the writer can copy that data
// as it is (after checking it). Offsets are found the way a self-extractor
// finds them: with or without bytes in front of the archive.
#pragma once
#include <string>

#include "member.h"

namespace pack {

// Adds the members of the archive at `path`. Throws PackError when the
// archive is damaged, spans disks, or holds a member the self-extractor
// could not extract (encrypted, compressed with another method, 4 GiB or
// more).
void read_archive_input(const std::string& path, MemberList& members);

}  // namespace pack

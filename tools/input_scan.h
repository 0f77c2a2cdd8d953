// Turning a file or a folder given on the command line into members: a file
// becomes one member under its own name, a folder its whole tree under
// names relative to the folder.
#pragma once
#include <string>
#include <vector>

#include "member.h"

namespace pack {

// Adds the members of one input (a file or a folder) to `members`. Entries
// that are neither files nor folders (devices, pipes, sockets) are passed
// over with a line in `notes`. Throws PackError on anything unreadable.
void scan_input(const std::string& input, MemberList& members, std::vector<std::string>& notes);

// True when the input names a file that should be read as an archive whose
// members are copied (its name ends in ".zip", any case).
bool is_archive_input(const std::string& input);

}  // namespace pack

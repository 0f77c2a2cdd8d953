// Turning a file or a folder given on the command line into members: a file
// becomes one member under its own name, a folder its whole tree under
// names relative to the folder.
#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

#include "exclusion.h"
#include "file_list.h"
#include "member.h"

namespace pack {

struct ScanOptions {
    const Exclusions* exclusions = nullptr;  // members left out, with all below them
    // The output file as it stands before the run, left out wherever a
    // walk meets it.
    bool output_exists = false;
    dev_t output_dev = 0;
    ino_t output_ino = 0;
};

// Adds the members of one input (a file or a folder) to `members`. Entries
// inside a folder that are neither files nor folders (devices, pipes,
// sockets) and symbolic links that lead nowhere are passed over with a line
// in `notes`. Throws PackError on anything unreadable.
void scan_input(const std::string& input, MemberList& members, std::vector<std::string>& notes,
                const ScanOptions& options);

// Adds the members of one path of a -T list: a file under its listed name,
// a folder as an entry of its own and its tree below that name ("" for the
// working folder: its tree alone). A listed path is taken as an entry met
// in a walk: one that cannot be packed is left out with a note.
void scan_listed(const ListedPath& listed, MemberList& members, std::vector<std::string>& notes,
                 const ScanOptions& options);

// True when the input names a file that should be read as an archive whose
// members are copied (its name ends in ".zip", any case).
bool is_archive_input(const std::string& input);

}  // namespace pack

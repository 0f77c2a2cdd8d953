// The paths of -T lists: one a line, or NUL-separated, each made a member
// name by dropping "./", "/" and empty components at its start and inside
// it. A ".." component is refused: the member would land outside the
// folder it is extracted into.
#pragma once
#include <string>
#include <vector>

namespace pack {

struct ListedPath {
    std::string path;  // to read: the name, "/" in front when the list had it, "." for the working folder
    std::string name;  // the member name, "" for the working folder's tree
};

// Reads the list at `list` ("-": standard input). Throws PackError.
std::vector<ListedPath> read_file_list(const std::string& list, bool null_separated);

}  // namespace pack

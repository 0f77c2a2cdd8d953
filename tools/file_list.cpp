// Reading a list whole (it is short next to what it names) and splitting it.
#include "file_list.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "pack_error.h"

namespace pack {

namespace {

// Collects the bytes unsplit, since a read may end in the middle of an entry.
std::string read_all(const std::string& list) {
    bool standard_input = list == "-";
    int fd = standard_input ? 0 : open(list.c_str(), O_RDONLY | O_CLOEXEC);
    std::string shown = standard_input ? "the list on standard input" : "the list " + list;
    if (fd < 0) fail_errno("cannot read " + shown);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may set errno itself, so the read's own error is put back before it is
            // reported.
            int saved = errno;
            if (!standard_input) close(fd);
            errno = saved;
            fail_errno("cannot read " + shown);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    if (!standard_input) close(fd);
    return bytes;
}

// Builds the name from the components worth keeping: "/usr//./lib/" gives name "usr/lib" and path
// "/usr/lib". The entry must not be empty, as its first byte is looked at below.
ListedPath listed(const std::string& list, const std::string& entry) {
    ListedPath p;
    std::string part;
    // Runs one step past the last byte, so the end of the entry closes the last component just as
    // a "/" does.
    for (size_t i = 0; i <= entry.size(); ++i) {
        if (i < entry.size() && entry[i] != '/') {
            part += entry[i];
            continue;
        }
        if (part == "..")
            throw PackError((list == "-" ? std::string("standard input") : list) + ": the listed path " + entry +
                            " holds a \"..\" component; its member would lie outside the folder it is "
                            "extracted into");
        if (!part.empty() && part != ".") p.name += (p.name.empty() ? "" : "/") + part;
        part.clear();
    }
    bool absolute = entry[0] == '/';
    // The name has lost its leading "/", so it is put back for reading. "./" leaves an empty name
    // and is read as ".", while "/" is read as "/".
    p.path = absolute ? "/" + p.name : (p.name.empty() ? "." : p.name);
    return p;
}

}  // namespace

std::vector<ListedPath> read_file_list(const std::string& list, bool null_separated) {
    std::string bytes = read_all(list);
    char separator = null_separated ? '\0' : '\n';
    std::vector<ListedPath> paths;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find(separator, start);
        if (end == std::string::npos) end = bytes.size();
        std::string entry = bytes.substr(start, end - start);
        // Blank lines and doubled separators give empty entries, which are dropped here; listed
        // relies on that.
        if (!entry.empty()) paths.push_back(listed(list, entry));
        // Without a final separator, end is the size of the bytes, so start passes it and the loop
        // stops.
        start = end + 1;
    }
    return paths;
}

}  // namespace pack

// Walking input folders: names relative to the folder with "/" separators,
// DOS attributes from the permissions, time stamps from the modification
// times. Symbolic links are followed; a link that leads back into a folder
// being walked is refused, since the walk would never end.
#include "input_scan.h"

#include <dirent.h>
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "local_time.h"
#include "member_names.h"
#include "pack_error.h"
#include "pack_limits.h"

namespace pack {

namespace {

using Ancestors = std::vector<std::pair<dev_t, ino_t>>;

// Fills in what follows from the stat result and the name. The caller must have set source, name
// and origin before, since the attributes, the flag and the name check read them.
void describe(Member& m, const struct stat& st) {
    // The owner's write bit alone decides: mode 0444 gives the read-only attribute, 0644 does not.
    bool read_only = (st.st_mode & S_IWUSR) == 0;
    m.dos_attributes = static_cast<uint8_t>((m.source == Source::Directory ? DOS_DIRECTORY : DOS_ARCHIVE) |
                                            (read_only ? DOS_READ_ONLY : 0));
    m.unix_mode = static_cast<uint32_t>(st.st_mode) & 0xFFFF;
    m.dos_time = dos_time_from_unix(static_cast<int64_t>(st.st_mtime));
    // A time before 1970 or past 32 bits is marked as absent, with 0 in the field, and the member
    // keeps its DOS time alone.
    m.has_unix_time = fits_extended_timestamp(static_cast<int64_t>(st.st_mtime));
    m.unix_mtime = m.has_unix_time ? static_cast<uint32_t>(st.st_mtime) : 0;
    m.name_flags = utf8_flag_for(m.name);
    check_member_name(m.name, m.origin);
}

// The size is tested before anything is compressed, so an oversized file stops the run early. The
// data writer tests again, as the file may grow after this stat.
Member file_member(const std::string& path, const std::string& name, const struct stat& st) {
    if (static_cast<uint64_t>(st.st_size) > MAX_MEMBER_SIZE)
        throw PackError(path + ": file is too large (" + std::to_string(st.st_size) +
                        " bytes); the self-extractor holds sizes in 32 bits, so every file must be smaller "
                        "than 4 GiB (at most 4294967294 bytes)");
    Member m;
    m.source = Source::File;
    m.name = name;
    m.origin = path;
    m.path = path;
    m.size = static_cast<uint64_t>(st.st_size);
    describe(m, st);
    return m;
}

// Sorting makes the walk, and with it the order of the notes, independent of the order in which
// the file system returns entries. The unique_ptr closes the folder on each way out.
std::vector<std::string> sorted_entries(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) fail_errno("cannot read folder " + dir);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; errno tells them apart only if it
        // was cleared before the call.
        errno = 0;
        struct dirent* e = readdir(d.get());
        if (e == nullptr) {
            if (errno != 0) fail_errno("cannot read folder " + dir);
            break;
        }
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The outcome of looking at one entry met in a walk or listed in -T.
enum class Entry { Folder, File, LeftOut };

// Sorts an entry into folder, file or left out, and fills st for the caller. What cannot be packed
// adds a note and lets the run go on; other stat failures are errors.
Entry look_at(const std::string& path, struct stat& st, const ScanOptions& options,
              std::vector<std::string>& notes) {
    if (stat(path.c_str(), &st) != 0) {
        // lstat below may change errno, so the error of stat is kept for the choice of note and
        // for the final message.
        int e = errno;
        struct stat link {};
        // stat follows links and lstat does not: if the path itself is still there as a link, its
        // target is what is missing or looping. A file that vanished after the listing fails lstat
        // too and is reported as an error.
        if ((e == ENOENT || e == ENOTDIR || e == ELOOP) && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            notes.push_back(path + (e == ELOOP ? ": a symbolic link that loops, left out"
                                               : ": a symbolic link to nothing, left out"));
            return Entry::LeftOut;
        }
        errno = e;
        fail_errno("cannot read " + path);
    }
    // Device and inode identify the file whatever path or link led to it, so an earlier output is
    // not packed into the new one.
    if (options.output_exists && st.st_dev == options.output_dev && st.st_ino == options.output_ino) {
        notes.push_back(path + ": the output itself, left out");
        return Entry::LeftOut;
    }
    if (S_ISDIR(st.st_mode)) return Entry::Folder;
    if (S_ISREG(st.st_mode)) return Entry::File;
    notes.push_back(path + ": not a file or folder, left out");
    return Entry::LeftOut;
}

bool excluded(const ScanOptions& options, const std::string& name) {
    return options.exclusions != nullptr && options.exclusions->excludes(name);
}

// The path of an entry in `dir`: in the working folder of a -T list, the
// entry's own name, so that the same file met by a walk and listed by name
// is the same path.
std::string path_in(const std::string& dir, const std::string& leaf, bool listed) {
    return listed && dir == "." ? leaf : dir + "/" + leaf;
}

// Adds a folder's tree depth first, each folder's entry ahead of its contents. The prefix is empty
// or ends in "/", and ancestors holds the folders from the starting one down to dir.
void walk(const std::string& dir, const std::string& prefix, Ancestors& ancestors, MemberList& members,
          std::vector<std::string>& notes, const ScanOptions& options, bool listed) {
    for (const std::string& leaf : sorted_entries(dir)) {
        std::string path = path_in(dir, leaf, listed);
        std::string name = prefix + leaf;
        // Tested before the entry is looked at, so an excluded entry that cannot be read does no
        // harm, and an excluded folder is not entered.
        if (excluded(options, name)) continue;
        struct stat st {};
        Entry kind = look_at(path, st, options, notes);
        if (kind == Entry::Folder) {
            std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
            // With a link "a/b/up" that leads to "a", the identity of "a" is already on the list,
            // and the walk stops here instead of descending without end.
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                throw PackError(path + ": a symbolic link leads back into a folder that holds it");
            Member m;
            m.source = Source::Directory;
            m.name = name + "/";
            m.origin = path;
            describe(m, st);
            members.push_back(m);
            ancestors.push_back(id);
            walk(path, name + "/", ancestors, members, notes, options, listed);
            // Taken off again after the subtree, so that two sibling links to one folder are both
            // walked; only a folder inside itself is refused.
            ancestors.pop_back();
        } else if (kind == Entry::File) {
            members.push_back(file_member(path, name, st));
        }
    }
}

// Trailing slashes go first: "a/b/" gives "b", not an empty name.
std::string last_component(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The size test asks for at least one character before the ending, so a file named just ".zip" is
// packed as a plain file.
bool is_archive_input(const std::string& input) {
    return input.size() > 4 && strcasecmp(input.c_str() + input.size() - 4, ".zip") == 0;
}

// Here the input was named by the user, so a missing path, a link to nothing or a device is an
// error, not a note as inside a walk.
void scan_input(const std::string& input, MemberList& members, std::vector<std::string>& notes,
                const ScanOptions& options) {
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) fail_errno("cannot read " + input);
    if (S_ISDIR(st.st_mode)) {
        std::string dir = input;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // The starting folder counts as an ancestor too, so a link straight back to it is caught
        // at the first meeting.
        Ancestors ancestors{{st.st_dev, st.st_ino}};
        // The empty prefix keeps the folder's own name out: for input "src", the file "src/a.c"
        // becomes "a.c".
        walk(dir, "", ancestors, members, notes, options, false);
    } else if (S_ISREG(st.st_mode)) {
        std::string name = last_component(input);
        if (!excluded(options, name)) members.push_back(file_member(input, name, st));
    } else {
        throw PackError(input + ": not a file or folder");
    }
}

// Unlike scan_input, keeps the folder's name: a listed "src" gives "src/" and "src/a.c". The same
// file may come from a walk and from its own line; sort_members settles such duplicates.
void scan_listed(const ListedPath& listed, MemberList& members, std::vector<std::string>& notes,
                 const ScanOptions& options) {
    // A listed path below an excluded folder goes with the folder, as it
    // would in the folder's walk.
    if (options.exclusions != nullptr && options.exclusions->excludes_with_folders(listed.name)) return;
    struct stat st {};
    Entry kind = look_at(listed.path, st, options, notes);
    if (kind == Entry::File) {
        members.push_back(file_member(listed.path, listed.name, st));
    } else if (kind == Entry::Folder) {
        std::string prefix;
        // The working folder has an empty name; an entry for it would be called "/", which
        // check_member_name refuses.
        if (!listed.name.empty()) {
            Member m;
            m.source = Source::Directory;
            m.name = listed.name + "/";
            m.origin = listed.path;
            describe(m, st);
            members.push_back(m);
            prefix = m.name;
        }
        Ancestors ancestors{{st.st_dev, st.st_ino}};
        walk(listed.path, prefix, ancestors, members, notes, options, true);
    }
}

}  // namespace pack

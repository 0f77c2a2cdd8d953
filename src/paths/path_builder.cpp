// Building the output path of one member under the extraction root, one
// component at a time, with the directories on the way checked and made;
// the extraction root itself; and the drive a volume label would go to.
#include "paths/path_builder.h"

#include <string.h>

#include "core/text_scan.h"
#include "console/say.h"
#include "platform/dos_services.h"

namespace {

// A directory may be added while the path stays within this many characters;
// the path with its file name is cut at MAX_NAME_LENGTH.
const int MAX_DIRECTORY_PATH = 509;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Out of line: asked all over the builder, inlined it came out longer.
__attribute__((noinline)) int path_length(const PathState& paths) { return (int)(paths.path_end - paths.path_buffer); }

void release_path(PathState& paths, DosServices* dos) {
    if (paths.path_buffer) dos->release(paths.path_buffer);
    paths.path_buffer = nullptr;
    paths.path_end = nullptr;
    paths.path_size = 0;
}

uint32_t path_too_long(PathState& paths, ConsoleState& console, DosServices* dos) {
    say(console, MSG_ERROR, "checkdir error:  path too long: %s\n", shown_name(console, paths.path_buffer));
    release_path(paths, dos);
    return MAP_TOO_LONG;
}

// A directory on the member's way that is not one and cannot be made: the
// path (between `before` and `after`), then the member, which is skipped.
uint32_t cannot_process(PathState& paths, const HeaderRecords& headers, ConsoleState& console, DosServices* dos,
                        const char* before, const char* after) {
    say(console, MSG_ERROR, "checkdir error:  %s%s%s\n                 unable to process %s.\n", before,
        shown_name2(console, paths.path_buffer), after, shown_name(console, headers.name_buffer));
    release_path(paths, dos);
    return MAP_SKIP_ERROR;
}

// Remembers the directory `path` (`length` characters, without its "/"), of
// which the first `found` characters stood before the run. (Out of line:
// inlined at both of its calls, it came out longer.)
__attribute__((noinline)) void remember_directory(PathState& paths, const char* path, int length, int found) {
    if (length + 1 >= NAME_BUFFER_SIZE) return;
    memcpy(paths.known_directory, path, (size_t)length);
    paths.known_directory[length] = '/';
    paths.known_directory_length = length + 1;
    paths.known_found_length = found;
}

uint32_t set_root(PathState& paths, ConsoleState& console, DosServices* dos, const char* dir) {
    if (paths.extract_root_length > 0) return MAP_OK;
    int length = dir ? (int)text_length(dir) : 0;
    if (length == 0) return MAP_OK;

    char* root = (char*)dos->allocate((size_t)length + 3);
    if (!root) {
        paths.extract_root_length = 0;
        return MAP_NO_MEMORY;
    }
    memcpy(root, dir, (size_t)length + 1);
    bool names_drive = is_ascii_letter(root[0]) && root[1] == ':';
    bool had_slash = false;
    uint32_t answer = MAP_OK;
    if (root[length - 1] == '/' || root[length - 1] == '\\') {
        root[--length] = 0;
        had_slash = true;
    }

    if (names_drive && length == 2) {
        // 'C:' alone is that drive's current directory; 'C:/' its top one.
        if (!had_slash) {
            root[length++] = '.';
            root[length] = 0;
        }
    } else if (length > 0) {  // a lone "/" is the top directory of the current drive
        // Where the root stood already, nothing below it was made by the run.
        int found = length + 1;
        if (dos->file_status(root, &paths.path_status) != 0 || !paths.path_status.is_directory) {
            // Freshening makes no directory. The missing root is kept all the
            // same: then every member is looked for below it (and found
            // missing), instead of in the current directory, whose files the
            // user did not name.
            if (!paths.may_create_dirs) {
                answer = MAP_SKIP;
            } else if (dos->make_directory(root) != 0) {
                say(console, MSG_ERROR, "checkdir:  cannot create extraction directory: %s\n",
                    shown_name(console, root));
                dos->release(root);
                paths.extract_root_length = 0;
                return MAP_SKIP_ERROR;
            }
            const char* slash = last_place_of(root, '/');
            found = slash ? (int)(slash - root) + 1 : 0;
        }
        if (answer == MAP_OK) remember_directory(paths, root, length, found);
    }

    root[length++] = '/';
    root[length] = 0;
    char* fitted = (char*)dos->reallocate(root, (size_t)length + 1);
    if (!fitted) {
        dos->release(root);
        paths.extract_root_length = 0;
        return MAP_NO_MEMORY;
    }
    paths.extract_root = fitted;
    paths.extract_root_length = length;
    return answer;
}

// The drive letter of a volume-label member, and whether its label may be set.
uint32_t begin_volume_label(PathState& paths, const Options& opt, DosServices* dos, const char* root_spec) {
    char letter;
    if (paths.typed_root && root_spec && root_spec[0] && root_spec[1] == ':')
        letter = ascii_lower(root_spec[0]);
    else if (!paths.typed_root && paths.extract_root_length >= 2 && paths.extract_root[1] == ':')
        letter = ascii_lower(paths.extract_root[0]);
    else
        letter = (char)('a' + dos->current_drive() - 1);
    paths.volume_drive = (unsigned char)letter - 0x60;

    if (opt.label_level == 0 || (unsigned char)letter <= 0x60) {
        release_path(paths, dos);
        return MAP_VOLUME_LABEL;
    }
    if (opt.label_level == 1) {
        // One -$ allows only removable media; without an answer, A: and B:
        // are taken for diskette drives.
        int media = dos->removable_media(paths.volume_drive);
        bool removable = media == MEDIA_REMOVABLE || (media == MEDIA_QUERY_FAILED && paths.volume_drive <= 2);
        if (!removable) {
            release_path(paths, dos);
            return MAP_VOLUME_LABEL;
        }
    }
    paths.path_end = paths.path_buffer;
    *paths.path_end = 0;
    return MAP_OK;
}

uint32_t begin_path(PathState& paths, const HeaderRecords& headers, const WalkState& walk, const Options& opt,
                    DosServices* dos, const char* root_spec) {
    // A path left over by a member whose mapping stopped early is given back.
    release_path(paths, dos);
    paths.status_asked = 0;
    paths.member_status_known = 0;

    const char* start = "";
    int start_length = 0;
    if (paths.typed_root) {
        start = root_spec ? root_spec : "";
        start_length = (int)text_length(start);
    } else if (paths.extract_root_length > 0) {
        start = paths.extract_root;
        start_length = paths.extract_root_length;
    }
    // Mapped components are never longer than the name's own, except for the
    // "_" that a device name gets in front: twice the name bounds them all,
    // with room for "./" and the NUL.
    int name_length = (int)text_length_within(headers.name_buffer, NAME_BUFFER_SIZE);
    int size = start_length + 2 * name_length + 4;
    paths.path_buffer = (char*)dos->allocate((size_t)size);
    if (!paths.path_buffer) return MAP_NO_MEMORY;
    paths.path_size = size;

    if (walk.current_entry && walk.current_entry->volume_label)
        return begin_volume_label(paths, opt, dos, root_spec);

    memcpy(paths.path_buffer, start, (size_t)start_length);
    paths.path_end = paths.path_buffer + start_length;
    *paths.path_end = 0;
    return MAP_OK;
}

// The path with its new component (`length` characters) is a directory
// already found or made by this run. The program removes no directory and
// makes no link, so such a path stays a directory.
bool is_known_directory(const PathState& paths, int length) {
    if (length >= paths.known_directory_length || paths.known_directory[length] != '/') return false;
    for (int i = 0; i < length; ++i)
        if (paths.known_directory[i] != paths.path_buffer[i]) return false;
    return true;
}

// The path built so far (ending in "/") is a directory that this run made:
// it holds nothing but what the run put there, and the run makes no device.
bool in_made_directory(const PathState& paths) {
    int length = path_length(paths);
    return length > paths.known_found_length && is_known_directory(paths, length - 1);
}

uint32_t add_directory(PathState& paths, const HeaderRecords& headers, ConsoleState& console, DosServices* dos,
                       const char* component) {
    int length = (int)text_length(component);
    if (path_length(paths) + length + 2 > paths.path_size) return path_too_long(paths, console, dos);
    // ".." leads out of the directory it is in: to one the run need not have made.
    bool parent = component[0] == '.' && component[1] == '.' && !component[2];
    bool inside_made = in_made_directory(paths) && !parent;
    bool asked = paths.status_asked;
    paths.status_asked = 0;
    memcpy(paths.path_end, component, (size_t)length + 1);
    int new_length = path_length(paths) + length;
    bool too_long = new_length > MAX_DIRECTORY_PATH;

    bool known = !too_long && is_known_directory(paths, new_length);
    if (!known) {
        // In a directory the run made, a new one is made without asking
        // first; only a name found taken is looked at.
        bool look = !inside_made || !paths.may_create_dirs || too_long;
        int made;
        for (;;) {
            if (look) {
                FileStatus& status = paths.path_status;
                if (!asked && dos->file_status(paths.path_buffer, &status) != 0) status.exists = 0;
                asked = false;
                if (status.exists) {
                    if (!status.is_directory)
                        return cannot_process(paths, headers, console, dos, "", " exists but is not directory");
                    if (too_long) return path_too_long(paths, console, dos);
                    made = 1;  // found
                    break;
                }
                if (!paths.may_create_dirs) {
                    release_path(paths, dos);
                    return MAP_SKIP;
                }
                if (too_long) return path_too_long(paths, console, dos);
            }
            made = dos->make_directory(paths.path_buffer);
            if (made != EXISTS_ALREADY || look) break;
            look = true;
        }
        if (made < 0) return cannot_process(paths, headers, console, dos, "cannot create ", "");
        if (made == 0) paths.made_directory = 1;
        remember_directory(paths, paths.path_buffer, new_length,
                           inside_made ? paths.known_found_length : made == 0 ? path_length(paths) : new_length + 1);
    }

    paths.path_end += length;
    *paths.path_end++ = '/';
    *paths.path_end = 0;
    return MAP_OK;
}

uint32_t add_name(PathState& paths, const HeaderRecords& headers, const WalkState& walk, ConsoleState& console,
                  DosServices* dos, const char* component) {
    bool label = walk.current_entry && walk.current_entry->volume_label;
    bool asked = paths.status_asked && !label;
    paths.status_asked = 0;
    if (path_length(paths) == 0 && !label) {
        memcpy(paths.path_end, "./", 3);
        paths.path_end += 2;
    }
    // A root that already fills the whole length leaves no room for any name.
    if (path_length(paths) >= MAX_NAME_LENGTH) return path_too_long(paths, console, dos);

    int room = paths.path_size - 1;
    if (room > MAX_NAME_LENGTH) room = MAX_NAME_LENGTH;
    bool truncated = false;
    for (const char* c = component; *c; ++c) {
        if (path_length(paths) >= room) {
            truncated = true;
            break;
        }
        *paths.path_end++ = *c;
    }
    *paths.path_end = 0;
    if (!truncated) {
        paths.member_status_known = asked;
        return MAP_OK;
    }
    say(console, MSG_ERROR,
        "checkdir warning:  path too long; truncating\n                   %s\n                -> %s\n",
        shown_name(console, headers.name_buffer), shown_name2(console, paths.path_buffer));
    return MAP_TRUNCATED;
}

// Without a buffer the path is only given up (a member that mapped to nothing).
uint32_t take_path(PathState& paths, ConsoleState& console, DosServices* dos, char* buffer) {
    // Only an extraction root longer than any name leaves a path too long here.
    int length = path_length(paths);
    if (buffer && length > MAX_NAME_LENGTH) return path_too_long(paths, console, dos);
    if (buffer) memcpy(buffer, paths.path_buffer, (size_t)length + 1);
    release_path(paths, dos);
    return MAP_OK;
}

}  // namespace

uint32_t build_path(PathState& paths, const HeaderRecords& headers, const WalkState& walk, const Options& opt,
                    ConsoleState& console, DosServices* dos, char* text, int request) {
    switch (request & 7) {
        case PATH_SET_ROOT: return set_root(paths, console, dos, text);
        case PATH_BEGIN: return begin_path(paths, headers, walk, opt, dos, text);
        case PATH_ADD_DIR:
            return paths.path_buffer ? add_directory(paths, headers, console, dos, text) : MAP_SKIP_ERROR;
        case PATH_ADD_NAME:
            return paths.path_buffer ? add_name(paths, headers, walk, console, dos, text) : MAP_SKIP_ERROR;
        case PATH_TAKE: return paths.path_buffer ? take_path(paths, console, dos, text) : MAP_SKIP_ERROR;
        case PATH_FREE_ROOT:
            if (paths.extract_root_length > 0 && paths.extract_root) dos->release(paths.extract_root);
            paths.extract_root = nullptr;
            paths.extract_root_length = 0;
            release_path(paths, dos);
            return MAP_OK;
        default: return MAP_BAD_REQUEST;
    }
}

bool component_is_device(PathState& paths, DosServices* dos, const char* component) {
    paths.status_asked = 0;
    if (in_made_directory(paths)) return false;
    int length = (int)text_length(component);
    // A component that does not fit is never made under this name.
    if (path_length(paths) + length >= paths.path_size) return false;
    memcpy(paths.path_end, component, (size_t)length + 1);
    // A directory found or made before is none.
    bool device = false;
    if (!is_known_directory(paths, path_length(paths) + length)) {
        FileStatus& status = paths.path_status;
        if (dos->file_status(paths.path_buffer, &status) != 0) status.exists = status.is_char_device = 0;
        paths.status_asked = 1;
        device = status.is_char_device != 0;
    }
    *paths.path_end = 0;
    return device;
}

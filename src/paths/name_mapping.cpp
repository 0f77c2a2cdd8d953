// Turning a member name (or a name the user typed) into a path that DOS
// accepts, component by component, with the directories on the way built by
// build_path; directory members are finished here and volume labels set.
#include "paths/name_mapping.h"

#include <string.h>

#include "core/text_scan.h"
#include "console/say.h"
#include "paths/path_builder.h"
#include "output/close_file.h"
#include "platform/dos_services.h"

namespace {

const int VOLUME_LABEL_LENGTH = 11;

struct Component {
    // (The counts first: near the start of the record, the code reaches
    // them with short offsets.)
    int length;
    int last_dot;        // 8.3 mode: where the last "." is held as "_"; -1 none
    int last_semicolon;  // where the last ";" is (or would be); -1 none
    // A component comes from a name of at most 511 characters; the device
    // check may put one "_" in front.
    char text[NAME_BUFFER_SIZE + 2];
};

void start_component(Component& c) {
    c.length = 0;
    c.last_dot = -1;
    c.last_semicolon = -1;
    c.text[0] = 0;
}

void append(Component& c, char ch) {
    if (c.length < NAME_BUFFER_SIZE - 1) c.text[c.length++] = ch;
}

void terminate(Component& c) { c.text[c.length] = 0; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_parent(const Component& c) { return c.length == 2 && c.text[0] == '.' && c.text[1] == '.'; }

// A component that names a device gets its "_".
void keep_off_devices(PathState& paths, DosServices* dos, Component& c) {
    terminate(c);
    if (!avoid_device_name(paths, dos, c.text)) return;
    if (c.last_dot >= 0) ++c.last_dot;
    ++c.length;
}

// The answer of the device check was about the text before.
void shorten(PathState& paths, Component& c) {
    paths.status_asked = 0;
    terminate(c);
    shorten_to_8_3(c.text, c.last_dot >= 0 ? c.text + c.last_dot : nullptr);
    c.last_dot = -1;
    c.length = (int)text_length(c.text);
}

bool outcome_stops(uint32_t result) { return (result & MAP_OUTCOME_MASK) > MAP_TRUNCATED; }

bool is_one_of(const char* set, unsigned char ch) {
    for (; *set; ++set)
        if ((unsigned char)*set == ch) return true;
    return false;
}

// One character of the name into the component, by the rules of the mode.
// Returns how many extra characters of the name were consumed. (Out of line:
// inlined into the mapping loop, it came out longer.)
__attribute__((noinline)) int take_character(const Options& opt, Component& c, const char* p, bool long_names) {
    unsigned char ch = (unsigned char)*p;
    if (ch < 0x20) return 0;  // control characters have no place in a name
    // Characters no name may hold, and those only long names may.
    if (is_one_of("\"*:<>?\\|", ch) || (!long_names && is_one_of("+,=[]", ch))) ch = '_';
    switch (ch) {
        case ' ':
            append(c, (!long_names && opt.spaces_to_underscores) ? '_' : ' ');
            break;
        case ';':
            c.last_semicolon = c.length;
            if (long_names) append(c, ';');
            break;
        case '.':
            if (long_names) {
                append(c, '.');
            } else if (c.length == 0 && p[1] == '.' && p[2] == '/') {
                append(c, '.');
                append(c, '.');
                return 1;
            } else {
                c.last_dot = c.length;
                append(c, '_');
            }
            break;
        default:
            append(c, (char)ch);
            break;
    }
    return 0;
}

uint32_t end_directory(PathState& paths, const HeaderRecords& headers, const WalkState& walk, const Options& opt,
                       ConsoleState& console, DosServices* dos, Component& c, bool long_names, bool label,
                       bool& parent_skipped) {
    uint32_t result = MAP_OK;
    terminate(c);
    keep_off_devices(paths, dos, c);
    if (!long_names) shorten(paths, c);
    if (c.length == 1 && c.text[0] == '.') {
        // "./" stands for nothing
    } else if (!opt.allow_parent_dirs && is_parent(c)) {
        parent_skipped = true;
    } else if (c.length > 0 && !label) {
        // A volume label has no directories: none is made for one.
        result = build_path(paths, headers, walk, opt, console, dos, c.text, PATH_ADD_DIR);
    }
    start_component(c);
    return result;
}

void cut_version(const Options& opt, Component& c, bool long_names) {
    if (opt.keep_versions || c.last_semicolon < 0) return;
    int from = long_names ? c.last_semicolon + 1 : c.last_semicolon;
    for (int i = from; i < c.length; ++i)
        if (c.text[i] < '0' || c.text[i] > '9') return;
    c.length = c.last_semicolon;
    terminate(c);
    if (c.last_dot >= c.length) c.last_dot = -1;
}

uint32_t finish_directory_member(PathState& paths, HeaderRecords& headers, const WalkState& walk, const Options& opt,
                                 const DecisionState& decisions, ConsoleState& console, DosServices* dos,
                                 uint32_t status) {
    uint32_t result = build_path(paths, headers, walk, opt, console, dos, headers.name_buffer, PATH_TAKE);
    if (outcome_stops(result)) return result | status;
    uint32_t attributes = walk.current_entry ? walk.current_entry->file_attributes : 0;
    if (paths.made_directory) {
        if (opt.quiet == 0) say(console, 0, "   creating: %s\n", shown_name(console, headers.name_buffer));
        set_dos_attributes(console, dos, headers.name_buffer, attributes);
        return MAP_DIR_CREATED | status;
    }
    if (decisions.replace_policy == REPLACE_ALL) set_dos_attributes(console, dos, headers.name_buffer, attributes);
    return MAP_SKIP | status;
}

uint32_t set_volume_label(const PathState& paths, const HeaderRecords& headers, const Options& opt,
                          ConsoleState& console, DosServices* dos, uint32_t status) {
    char letter = (char)(paths.volume_drive + 0x60);
    if (opt.quiet == 0) say(console, 0, "labelling %c: %-22s\n", letter, shown_name(console, headers.name_buffer));
    // The label goes to its drive: "c:LABEL".
    char label[2 + VOLUME_LABEL_LENGTH + 1];
    label[0] = letter;
    label[1] = ':';
    size_t length = text_length_within(headers.name_buffer, VOLUME_LABEL_LENGTH);
    memcpy(label + 2, headers.name_buffer, length);
    label[2 + length] = 0;
    if (dos->create_volume_label(label) != 0) {
        say(console, MSG_ERROR, "mapname:  error setting volume label\n");
        return MAP_SKIP_ERROR | status;
    }
    return MAP_SKIP | status;
}

}  // namespace

uint32_t map_member_name(PathState& paths, HeaderRecords& headers, const WalkState& walk, const Options& opt,
                         const DecisionState& decisions, ConsoleState& console, DosServices* dos, bool typed_name) {
    bool long_names = dos->long_names_supported();
    paths.made_directory = 0;
    paths.typed_root = 0;
    bool parent_skipped = false;
    paths.may_create_dirs = (typed_name || !opt.freshen) ? 1 : 0;  // freshening makes no directory
    bool label = walk.current_entry && walk.current_entry->volume_label;
    uint32_t status = 0;

    char* name = headers.name_buffer;
    char root_spec[4] = "";
    const char* scan = name;
    if (typed_name) {
        // Only a typed name may start at a root or on a drive.
        for (char* p = name; *p; ++p)
            if (*p == '\\') *p = '/';
        if (name[0] == '/') {
            root_spec[0] = '/';
            root_spec[1] = 0;
            paths.typed_root = 1;
            scan = name + 1;
        } else if (is_ascii_letter(name[0]) && name[1] == ':') {
            root_spec[0] = name[0];
            root_spec[1] = ':';
            scan = name + 2;
            if (name[2] == '/') {
                root_spec[2] = '/';
                ++scan;
            }
            paths.typed_root = 1;
        }
    }

    uint32_t result = build_path(paths, headers, walk, opt, console, dos, root_spec, PATH_BEGIN);
    if (result) return result;

    if (!typed_name && opt.flatten_paths) {
        const char* slash = last_place_of(name, '/');
        if (slash) scan = slash + 1;
    }

    Component c;
    start_component(c);
    for (const char* p = scan; *p; ++p) {
        if (*p == '/') {
            result = end_directory(paths, headers, walk, opt, console, dos, c, long_names, label, parent_skipped);
            if (outcome_stops(result)) return result;
            continue;
        }
        p += take_character(opt, c, p, long_names);
    }
    terminate(c);

    size_t name_length = text_length(name);
    bool directory_member = name_length > 0 && name[name_length - 1] == '/';
    if (!directory_member) {
        cut_version(opt, c, long_names);
        keep_off_devices(paths, dos, c);
        if (label) {
            if (c.length > VOLUME_LABEL_LENGTH) c.length = VOLUME_LABEL_LENGTH;
            terminate(c);
        } else if (!long_names) {
            shorten(paths, c);
        }
        // A last component ".." would name the directory above the one the
        // member goes to: it is dropped like any other "../".
        if (!label && !opt.allow_parent_dirs && is_parent(c)) {
            c.length = 0;
            terminate(c);
            parent_skipped = true;
        }
    }

    if (parent_skipped && opt.quiet == 0) {
        say(console, 0, "warning:  skipped \"../\" path component(s) in %s\n", shown_name(console, name));
        if (status == 0) status = RC_WARNING;
    }

    if (directory_member) return finish_directory_member(paths, headers, walk, opt, decisions, console, dos, status);

    if (c.length == 0) {
        say(console, MSG_ERROR, "mapname:  conversion of %s failed\n", shown_name(console, name));
        build_path(paths, headers, walk, opt, console, dos, nullptr, PATH_TAKE);  // the path begun is given up
        return MAP_SKIP_ERROR | status;
    }
    result = build_path(paths, headers, walk, opt, console, dos, c.text, PATH_ADD_NAME);
    if (outcome_stops(result)) return result | status;
    result = build_path(paths, headers, walk, opt, console, dos, name, PATH_TAKE);
    if (outcome_stops(result)) return result | status;
    if (!label) return MAP_OK | status;
    return set_volume_label(paths, headers, opt, console, dos, status);
}

// Finishing an extracted file: its time stamp and DOS attributes through the
// still-open handle (a path could be swapped meanwhile), the close, and the
// move of a file written beside an old one into the old one's place.
#include "output/close_file.h"

#include <string.h>

#include "format/dos_time.h"
#include "format/extra_fields.h"
#include "console/say.h"
#include "platform/dos_services.h"

namespace {

// The member's time as a DOS date and time: the local header's, or, where
// "TZ" says how to read it, the extended time stamp's in local time.
uint32_t member_dos_time(GlobalState& g) {
    uint32_t dos_time = g.local.last_modified;
    if (!g.extra_field || g.extra_field_length <= 0 || !g.tz_given) return dos_time;
    EntryTimes times;
    memset(&times, 0, sizeof times);
    int found = scan_timestamps(g.extra_field, (uint32_t)g.extra_field_length, g.local.last_modified, &times);
    if (!(found & TIME_MODIFIED)) return dos_time;

    uint32_t seconds = (uint32_t)times.modification;
    // DOS counts in two-second steps: round up, except where that overflows.
    if (seconds & 1) seconds = seconds == 0xFFFFFFFFu ? seconds - 1 : seconds + 1;
    CalendarTime t;
    if (!g.dos->local_time(seconds, &t)) return dos_time;
    if (t.year < 1980) return DOS_TIME_EARLIEST;
    return pack_dos_time(t);
}

// The member's file is in its place or gone: the signal handler has nothing
// left to remove. The flag goes before the path it points at, in the
// compiler's order too, so that a signal in between never removes the
// member's finished file.
void output_settled(GlobalState& g) {
    g.output_unfinished = 0;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    g.replacement_path[0] = 0;
}

}  // namespace

int finish_member_file(GlobalState& g, FileEnding ending) {
    const char* written = g.replacement_path[0] ? g.replacement_path : g.name_buffer;
    if (ending == FILE_ABANDONED) {
        // A file cut short must not pass for the member: it goes, and a file
        // it was to replace stays as it was.
        g.dos->close(g.output_file);
        g.output_file = NO_HANDLE;
        g.dos->delete_file(written);
        output_settled(g);
        return 0;
    }
    // A short file keeps the time of its writing, so that no later update
    // run takes it for the member.
    if (g.skip_timestamps < 2 && ending == FILE_WHOLE) {
        const CalendarTime local = unpack_dos_time(member_dos_time(g));
        g.dos->set_file_time(g.output_file, &local);
    }
    if (g.current_entry) set_output_attributes(g, (uint8_t)g.current_entry->file_attributes);
    g.dos->close(g.output_file);
    g.output_file = NO_HANDLE;

    if (!g.replacement_path[0]) {
        output_settled(g);
        return 0;
    }
    if (g.dos->replace_file(g.replacement_path, g.name_buffer) == 0) {
        output_settled(g);
        return 0;
    }
    const char* why = g.dos->error_text();
    say(g, MSG_ERROR, "error:  cannot delete old %s\n        %s\n", shown_name(g, g.name_buffer), why);
    g.dos->delete_file(g.replacement_path);
    output_settled(g);
    return 1;
}

int set_output_attributes(GlobalState& g, uint8_t attributes) {
    attributes &= (uint8_t) ~(DOS_VOLUME_LABEL | DOS_DIRECTORY);  // neither is a settable bit
    if (g.dos->set_handle_attributes(g.output_file, attributes) != 0) {
        say(g, MSG_ERROR, "\nwarning:  file attributes may not be correct\n");
        return 1;
    }
    return 0;
}

int set_dos_attributes(GlobalState& g, const char* path, uint8_t attributes) {
    // 'a/b/' is set as 'a/b'; 'C:/' and "/" stay as they are.
    size_t length = strlen(path);
    char* copy = nullptr;
    if (length > 1 && path[length - 1] == '/' && path[length - 2] != ':') {
        copy = (char*)g.dos->allocate(length);
        if (copy) {
            memcpy(copy, path, length - 1);
            copy[length - 1] = 0;
            path = copy;
        }
    }
    attributes &= (uint8_t) ~(DOS_VOLUME_LABEL | DOS_DIRECTORY);  // neither is a settable bit
    int failed = g.dos->set_attributes(path, attributes) != 0;
    if (copy) g.dos->release(copy);
    if (failed) {
        say(g, MSG_ERROR, "\nwarning:  file attributes may not be correct\n");
        return 1;
    }
    return 0;
}

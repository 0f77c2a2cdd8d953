// Finishing an extracted file: its time stamp and DOS attributes through the
// still-open handle (a path could be swapped meanwhile), the close, and the
// move of a file written beside an old one into the old one's place.
#include "output/close_file.h"

#include <string.h>

#include "core/text_scan.h"
#include "format/dos_time.h"
#include "format/extra_fields.h"
#include "console/say.h"
#include "platform/dos_services.h"

namespace {

// The member's time in calendar seconds: its Unix time, exactly, where the
// local zone is known (a DOS time can be compared with it only then), else
// the local header's DOS date and time read as local time. -1 when that
// cannot be converted.
long long member_seconds(const HeaderRecords& headers, const RunResources& run, DosServices* dos) {
    if (headers.extra_field && headers.extra_field_length > 0 && run.tz_given) {
        EntryTimes times;
        memset(&times, 0, sizeof times);
        int found = scan_timestamps(headers.extra_field, (uint32_t)headers.extra_field_length,
                                    headers.local.last_modified, &times);
        if (found & TIME_MODIFIED) return (uint32_t)times.modification;
    }
    const CalendarTime local = unpack_dos_time(headers.local.last_modified);
    return dos->make_time(&local);
}

// The member's file is in its place or gone: the signal handler has nothing
// left to remove. The flag goes before the path it points at, in the
// compiler's order too, so that a signal in between never removes the
// member's finished file.
void output_settled(OutputState& out) {
    out.output_unfinished = 0;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    out.replacement_path[0] = 0;
}

}  // namespace

int finish_member_file(OutputState& out, const HeaderRecords& headers, const EntryInfo* entry, const Options& opt,
                       const RunResources& run, ConsoleState& console, DosServices* dos, FileEnding ending) {
    const char* written = out.replacement_path[0] ? out.replacement_path : headers.name_buffer;
    if (ending == FILE_ABANDONED) {
        // A file cut short must not pass for the member: it goes, and a file
        // it was to replace stays as it was.
        dos->close(out.output_file);
        out.output_file = NO_HANDLE;
        dos->delete_file(written);
        output_settled(out);
        return 0;
    }
    // A short file keeps the time of its writing, so that no later update
    // run takes it for the member.
    if (opt.skip_timestamps < 2 && ending == FILE_WHOLE) {
        long long seconds = member_seconds(headers, run, dos);
        if (seconds != -1) dos->set_file_time(out.output_file, seconds);
    }
    if (entry) set_output_attributes(out, console, dos, entry->file_attributes);
    dos->close(out.output_file);
    out.output_file = NO_HANDLE;

    if (!out.replacement_path[0]) {
        output_settled(out);
        return 0;
    }
    if (dos->replace_file(out.replacement_path, headers.name_buffer) == 0) {
        output_settled(out);
        return 0;
    }
    const char* why = dos->error_text();
    say(console, MSG_ERROR, "error:  cannot delete old %s\n        %s\n",
        shown_name(console, headers.name_buffer), why);
    dos->delete_file(out.replacement_path);
    output_settled(out);
    return 1;
}

int set_output_attributes(const OutputState& out, ConsoleState& console, DosServices* dos, uint32_t attributes) {
    attributes &= ~(uint32_t)(DOS_VOLUME_LABEL | DOS_DIRECTORY);  // neither is a settable bit
    if (dos->set_handle_attributes(out.output_file, attributes) != 0) {
        say(console, MSG_ERROR, "\nwarning:  file attributes may not be correct\n");
        return 1;
    }
    return 0;
}

int set_dos_attributes(ConsoleState& console, DosServices* dos, const char* path, uint32_t attributes) {
    // 'a/b/' is set as 'a/b'; 'C:/' and "/" stay as they are.
    size_t length = text_length(path);
    char* copy = nullptr;
    if (length > 1 && path[length - 1] == '/' && path[length - 2] != ':') {
        copy = (char*)dos->allocate(length);
        if (copy) {
            memcpy(copy, path, length - 1);
            copy[length - 1] = 0;
            path = copy;
        }
    }
    attributes &= ~(uint32_t)(DOS_VOLUME_LABEL | DOS_DIRECTORY);  // neither is a settable bit
    int failed = dos->set_attributes(path, attributes) != 0;
    if (copy) dos->release(copy);
    if (failed) {
        say(console, MSG_ERROR, "\nwarning:  file attributes may not be correct\n");
        return 1;
    }
    return 0;
}

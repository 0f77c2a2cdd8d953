// Creating the output file of a member under its mapped path. A file that
// stands there already is not touched yet: the member goes to a new file
// beside it, which takes its place only once the member is complete, so that
// a full disk, a "no" or a signal leaves the old file as it was.
#include "output/create_file.h"

#include "console/say.h"
#include "format/zip_layout.h"
#include "platform/dos_services.h"

namespace {

void say_cannot_create(ConsoleState& console, DosServices* dos, const char* path) {
    const char* why = dos->error_text();
    say(console, MSG_ERROR, "error:  cannot create %s\n        %s\n",
        shown_name(console, path), why);
}

}  // namespace

int create_member_file(OutputState& out, const HeaderRecords& headers, const DecisionState& decisions,
                       ConsoleState& console, DosServices* dos) {
    const char* path = headers.name_buffer;
    out.output_file = NO_HANDLE;
    out.replacement_path[0] = 0;

    // The service layer reports a symbolic link as a file of its own (unless
    // it leads to a directory), so a link here is replaced, never written
    // through. What the decision found is not asked again.
    FileStatus status = decisions.file_status;
    if (!decisions.target_known && dos->file_status(path, &status) != 0) status.exists = 0;
    if (status.exists) {
        if (!status.is_directory) {
            int handle = dos->create_beside(path, out.replacement_path, sizeof out.replacement_path);
            if (handle < 0) {
                out.replacement_path[0] = 0;
                say_cannot_create(console, dos, path);
                return 1;
            }
            out.output_file = handle;
            out.output_unfinished = 1;
            return 0;
        }
        // No file can take a directory's place: it has to go first, read-only
        // cleared as for any old file, and whatever refuses stays writable.
        if (!status.owner_writable) dos->set_attributes(path, 0);
        if (dos->delete_file(path) != 0) {
            const char* why = dos->error_text();
            say(console, MSG_ERROR, "error:  cannot delete old %s\n        %s\n",
                shown_name(console, path), why);
            return 1;
        }
    }

    // The layer creates exclusively and follows no link: whatever stands
    // there, or appeared since the checks, makes the creation fail instead
    // of being written.
    int handle = dos->create_output(path);
    if (handle == EXISTS_ALREADY && !status.exists) {
        if (!decisions.target_missing) return CREATE_EXISTS;
        say(console, MSG_ERROR, "error:  %s: stat() says does not exist, but fopen() found anyway\n",
            shown_name(console, path));
        return 1;
    }
    if (handle < 0) {
        say_cannot_create(console, dos, path);
        return 1;
    }
    out.output_file = handle;
    out.output_unfinished = 1;
    return 0;
}

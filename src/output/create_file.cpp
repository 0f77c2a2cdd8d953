// Creating the output file of a member under its mapped path. A file that
// stands there already is not touched yet: the member goes to a new file
// beside it, which takes its place only once the member is complete, so that
// a full disk, a "no" or a signal leaves the old file as it was.
#include "output/create_file.h"

#include "console/say.h"
#include "format/zip_layout.h"
#include "platform/dos_services.h"

namespace {

void say_cannot_create(GlobalState& g, const char* path) {
    const char* why = g.dos->error_text();
    say(g, MSG_ERROR, "error:  cannot create %s\n        %s\n", shown_name(g, path), why);
}

}  // namespace

int create_member_file(GlobalState& g) {
    const char* path = g.name_buffer;
    g.output_file = NO_HANDLE;
    g.replacement_path[0] = 0;

    // The service layer reports a symbolic link as a file of its own (unless
    // it leads to a directory), so a link here is replaced, never written
    // through.
    if (g.dos->file_status(path, &g.file_status) == 0 && g.file_status.exists) {
        if (!g.file_status.is_directory) {
            int handle = g.dos->create_beside(path, g.replacement_path, sizeof g.replacement_path);
            if (handle < 0) {
                g.replacement_path[0] = 0;
                say_cannot_create(g, path);
                return 1;
            }
            g.output_file = handle;
            g.output_unfinished = 1;
            return 0;
        }
        // No file can take a directory's place: it has to go first, read-only
        // cleared as for any old file, and whatever refuses stays writable.
        if (!g.file_status.owner_writable) {
            uint8_t attributes = 0;
            if (g.dos->get_attributes(path, &attributes) != 0) attributes = 0;
            g.dos->set_attributes(path, (uint8_t)(attributes & ~DOS_READ_ONLY & ~DOS_DIRECTORY));
        }
        if (g.dos->delete_file(path) != 0) {
            const char* why = g.dos->error_text();
            say(g, MSG_ERROR, "error:  cannot delete old %s\n        %s\n", shown_name(g, path), why);
            return 1;
        }
    }

    if (g.target_missing) {
        int probe = g.dos->open_read(path);
        if (probe >= 0) {
            say(g, MSG_ERROR, "error:  %s: stat() says does not exist, but fopen() found anyway\n",
                shown_name(g, path));
            g.dos->close(probe);
            return 1;
        }
    }

    // The layer creates exclusively and follows no link: whatever appeared
    // since the checks makes the creation fail instead of being written.
    int handle = g.dos->create_output(path);
    if (handle < 0) {
        say_cannot_create(g, path);
        return 1;
    }
    g.output_file = handle;
    g.output_unfinished = 1;
    return 0;
}

// Creating the output file of a member under its mapped path, after removing
// whatever stands there (read-only or not).
#include "console/create_file.h"

#include "console/say.h"
#include "dosfs/dos_services.h"

int create_member_file(GlobalState& g) {
    const char* path = g.name_buffer;
    g.output_file = NO_HANDLE;

    // The service layer reports a symbolic link as a file of its own, so a
    // link here is removed, never written through.
    if (g.dos->file_status(path, &g.file_status) == 0 && g.file_status.exists) {
        if (!g.file_status.owner_writable) {
            uint8_t attributes = 0;
            if (g.dos->get_attributes(path, &attributes) != 0) attributes = 0;
            g.dos->set_attributes(path, (uint8_t)(attributes & ~0x01 & ~0x10));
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
    // since the deletion makes the creation fail instead of being written.
    int handle = g.dos->create_output(path);
    if (handle < 0) {
        const char* why = g.dos->error_text();
        say(g, MSG_ERROR, "error:  cannot create %s\n        %s\n", shown_name(g, path), why);
        return 1;
    }
    g.output_file = handle;
    return 0;
}

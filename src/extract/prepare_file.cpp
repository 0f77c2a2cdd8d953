// The output file of a member: its name made relative and mapped, the
// mapping's outcome acted on, the overwrite decision (with renames) taken,
// and the file created.
#include "extract/prepare_file.h"

#include <string.h>

#include "core/text_scan.h"
#include "output/create_file.h"
#include "console/messages.h"
#include "console/say.h"
#include "paths/name_mapping.h"
#include "extract/overwrite.h"

int prepare_member_file(PathState& paths, HeaderRecords& headers, const WalkState& walk, const Options& opt,
                        DecisionState& decisions, const RunResources& run, OutputState& out, ConsoleState& console,
                        DosServices* dos, int& run_status) {
    if (headers.name_buffer[0] == '/') {
        say(console, MSG_ERROR, "warning:  stripped absolute path spec from %s\n", shown_name(console, headers.name_buffer));
        run_status = worse_status(run_status, RC_WARNING);
        size_t slashes = 1;
        while (headers.name_buffer[slashes] == '/') ++slashes;
        memmove(headers.name_buffer, headers.name_buffer + slashes, text_length(headers.name_buffer + slashes) + 1);
    }

    bool typed_name = false;
    for (;;) {
        // After a "q" at a pause nothing is made or asked any more.
        if (console_quit(console)) return PREPARE_SKIP;
        uint32_t result = map_member_name(paths, headers, walk, opt, decisions, console, dos, typed_name);
        int error = (int)(result & MAP_STATUS_MASK);
        if (error) run_status = worse_status(run_status, error);
        switch (result & MAP_OUTCOME_MASK) {
            case MAP_OK:
            case MAP_TRUNCATED:
                break;
            case MAP_SKIP:
            case MAP_DIR_CREATED:
                return PREPARE_SKIP;
            case MAP_VOLUME_LABEL:
                say(console, MSG_ERROR, "   skipping: %-22s  %svolume label\n", shown_name(console, headers.name_buffer),
                    opt.label_level ? "hard disk " : "");
                return PREPARE_SKIP;
            default:
                run_status = worse_status(run_status, RC_ERROR);
                return PREPARE_SKIP;
        }

        if (console_quit(console)) return PREPARE_SKIP;
        // What the mapping found under the member's path is not asked again.
        // Where it asked nothing (in a directory that this run made), and no
        // missing file is skipped, the creation itself finds out whether a
        // file stands there; only then is it looked at and decided about.
        decisions.file_status = paths.path_status;
        decisions.target_known = paths.member_status_known;
        bool create_first = !decisions.target_known && (!opt.freshen || typed_name);
        for (;;) {
            if (create_first) {
                decisions.file_status.exists = 0;
            } else {
                int decision = decide_overwrite(decisions, headers, run, opt, console, dos, typed_name, run_status);
                if (decision == OVERWRITE_SKIP) return PREPARE_SKIP;
                if (decision == OVERWRITE_RENAME) break;
            }
            decisions.target_known = 1;
            // Only a first creation can find its name taken.
            int made = create_member_file(out, headers, decisions, console, dos);
            if (made != CREATE_EXISTS) return made == 0 ? PREPARE_READY : PREPARE_FAILED;
            create_first = false;
            decisions.target_known = 0;
        }
        typed_name = true;  // renamed: map the typed name and decide again
    }
}

// The output file of a member: its name made relative and mapped, the
// mapping's outcome acted on, the overwrite decision (with renames) taken,
// and the file created.
#include "extract/prepare_file.h"

#include <string.h>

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
        size_t slashes = strspn(headers.name_buffer, "/");
        memmove(headers.name_buffer, headers.name_buffer + slashes, strlen(headers.name_buffer + slashes) + 1);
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
        int decision = decide_overwrite(decisions, headers, run, opt, console, dos, typed_name, run_status);
        if (decision == OVERWRITE_SKIP) return PREPARE_SKIP;
        if (decision == OVERWRITE_EXTRACT) break;
        typed_name = true;  // renamed: map the typed name and decide again
    }

    return create_member_file(out, headers, decisions, console, dos) == 0 ? PREPARE_READY : PREPARE_FAILED;
}

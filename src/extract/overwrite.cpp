// Whether an existing file under a member's output name is older than the
// member, and what to do about it: the -u/-f/-o/-n rules and the replace
// question with its rename.
#include "extract/overwrite.h"

#include <string.h>

#include "core/text_scan.h"
#include "format/extra_fields.h"
#include "console/messages.h"
#include "console/say.h"
#include "platform/dos_services.h"
#include "extract/admission.h"

int compare_with_existing(DecisionState& decisions, const HeaderRecords& headers, const RunResources& run,
                          DosServices* dos, const char* name) {
    if (!decisions.target_known && dos->file_status(name, &decisions.file_status) != 0)
        decisions.file_status.exists = 0;
    if (!decisions.file_status.exists) return EXISTING_MISSING;
    uint32_t existing = decisions.file_status.modified;

    if (headers.extra_field && headers.extra_field_length > 0 && run.tz_given) {
        EntryTimes times;
        memset(&times, 0, sizeof times);
        int found = scan_timestamps(headers.extra_field, (uint32_t)headers.extra_field_length,
                                    headers.local.last_modified, &times);
        if (found & TIME_MODIFIED)
            return existing >= (uint32_t)times.modification ? EXISTING_NOT_OLDER : EXISTING_OLDER;
    }
    // DOS time stamps have two-second steps: an odd time counts as the next
    // even one.
    if ((existing & 1) && existing != 0xFFFFFFFFu) ++existing;
    return existing >= dos_time_to_calendar(dos, headers.local.last_modified) ? EXISTING_NOT_OLDER
                                                                                : EXISTING_OLDER;
}

namespace {

// The end of input (or a read error) at a question: "[N]one" for the rest
// of the run, this member skipped.
int none_from_now_on(DecisionState& decisions, ConsoleState& console, int& run_status) {
    say(console, MSG_ERROR, " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n");
    memcpy(decisions.reply_line, "N", 2);
    if (run_status == RC_OK) run_status = RC_WARNING;
    decisions.replace_policy = REPLACE_NONE;
    return OVERWRITE_SKIP;
}

// Asks for a new name until a line with something in it comes; false at the
// end of input, with name_buffer as it was.
bool ask_new_name(HeaderRecords& headers, ConsoleState& console, DosServices* dos) {
    char line[NAME_BUFFER_SIZE];
    for (;;) {
        say(console, MSG_ERROR, "new name: ");
        if (console_quit(console)) return false;
        int length = dos->read_line(line, NAME_BUFFER_SIZE);
        if (length < 0) return false;
        if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
        if (length > 0) {
            memcpy(headers.name_buffer, line, (size_t)length + 1);
            return true;
        }
    }
}

}  // namespace

int decide_overwrite(DecisionState& decisions, HeaderRecords& headers, const RunResources& run, const Options& opt,
                     ConsoleState& console, DosServices* dos, bool new_name_given, int& run_status) {
    switch (compare_with_existing(decisions, headers, run, dos, headers.name_buffer)) {
        case EXISTING_MISSING:
            decisions.target_missing = 1;
            return (opt.freshen && !new_name_given) ? OVERWRITE_SKIP : OVERWRITE_EXTRACT;
        case EXISTING_NOT_OLDER:
            if (decisions.replace_policy == REPLACE_NONE) return OVERWRITE_SKIP;
            if (opt.update && !new_name_given) return OVERWRITE_SKIP;
            break;
        default:  // EXISTING_OLDER
            if (decisions.replace_policy == REPLACE_NONE) return OVERWRITE_SKIP;
            break;
    }
    if (decisions.replace_policy == REPLACE_ALL) return OVERWRITE_EXTRACT;

    for (;;) {
        say(console, MSG_ERROR, "replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ",
            shown_name(console, headers.name_buffer));
        // A "q" at a pause in the question: no answer is read, nothing replaced.
        if (console_quit(console)) return OVERWRITE_SKIP;
        if (dos->read_line(decisions.reply_line, REPLY_LINE_SIZE) < 0)
            return none_from_now_on(decisions, console, run_status);
        switch (decisions.reply_line[0]) {
            case 'y': case 'Y': return OVERWRITE_EXTRACT;
            case 'n': return OVERWRITE_SKIP;
            case 'A': decisions.replace_policy = REPLACE_ALL; return OVERWRITE_EXTRACT;
            case 'N': decisions.replace_policy = REPLACE_NONE; return OVERWRITE_SKIP;
            case 'r': case 'R':
                return ask_new_name(headers, console, dos) ? OVERWRITE_RENAME
                                                           : none_from_now_on(decisions, console, run_status);
            case '\n': case '\r': memcpy(decisions.reply_line, "{ENTER}", 8); break;
            default: break;
        }
        size_t length = text_length(decisions.reply_line);
        if (length > 0 && decisions.reply_line[length - 1] == '\n') decisions.reply_line[length - 1] = 0;
        say(console, MSG_ERROR, "error:  invalid response [%s]\n", decisions.reply_line);
    }
}

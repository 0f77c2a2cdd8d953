// The archive comment is shown as it was written, with three exceptions:
// carriage returns are dropped (the console makes its own line ends), ESC is
// shown as "^[" so that a comment cannot send terminal commands, and Ctrl-S
// marks a pause at which, while extracting, the user is asked for a key.
#include "archive/comment_display.h"

#include <string.h>

#include "core/text_scan.h"
#include "console/messages.h"
#include "input/input.h"
#include "output/output_flush.h"

namespace {

const int32_t CHUNK_SIZE = 65536;       // conversion_buffer holds one and a NUL
const int32_t COLLECT_LIMIT = 32765;    // sent once more than this is collected
const char* const PAUSE_PROMPT = "--- Press `Q' to quit, or any other key to continue ---";

// What handing text to the console means for the display.
enum Sent { SENT_GO_ON, SENT_QUIT, SENT_FAILED };

// A text that could not be written ends the run when the comment is what
// the run shows (-z), or standard output carries the members (-c, -p).
// While extracting to files or testing it is a message like any other.
Sent sent(const Options& opt, int sink_result) {
    if (sink_result == MESSAGE_QUIT) return SENT_QUIT;
    if (sink_result != MESSAGE_SHOWN && (opt.show_comment > 0 || opt.to_stdout)) return SENT_FAILED;
    return SENT_GO_ON;
}

Sent send(ConsoleState& console, const Options& opt, const char* text, int32_t length) {
    return length > 0 ? sent(opt, console.message_sink(console, text, length, 0)) : SENT_GO_ON;
}

// The display's result when it stops early. After a "q" the rest of the
// comment is not shown; the console keeps that the run was quit.
int stopped(OutputState& out, ConsoleState& console, DosServices* dos, Sent how) {
    if (how == SENT_QUIT) return RC_OK;
    stop_on_stdout_failure(out, console, dos);
    return RC_DISK_FULL;
}

}  // namespace

int show_archive_comment(OutputState& output, ConsoleState& console, InputState& in, const Options& opt,
                         const RunResources& run, uint8_t* window, DosServices* dos, uint32_t length) {
    if (length == 0) return RC_OK;
    uint8_t* chunk = run.conversion_buffer;
    char* out = (char*)window;
    while (length > 0) {
        int32_t want = length > (uint32_t)CHUNK_SIZE ? CHUNK_SIZE : (int32_t)length;
        int32_t got = read_block(in, run, console, dos, chunk, want);
        if (got <= 0) return RC_EARLY_EOF;
        length -= (uint32_t)got;
        chunk[got] = 0;
        int32_t n = (int32_t)text_length((const char*)chunk);  // the chunk ends at its first NUL

        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i)
            if (chunk[i] != '\r') chunk[kept++] = chunk[i];
        n = kept;

        // At most two bytes are added per step and the limit is checked after
        // each, so the collection never outgrows the window.
        int32_t collected = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t c = chunk[i];
            if (c == 0x1B) {
                out[collected++] = '^';
                out[collected++] = '[';
            } else if (c == 0x13) {
                if (i + 1 < n && chunk[i + 1] == '\n') out[collected++] = (char)chunk[++i];
                if (Sent how = send(console, opt, out, collected)) return stopped(output, console, dos, how);
                collected = 0;
                if (opt.extracting && console.pager_sink(console, PAUSE_PROMPT, 0) == PAGER_QUIT)
                    return RC_OK;
            } else {
                out[collected++] = (char)c;
            }
            if (collected > COLLECT_LIMIT) {
                if (Sent how = send(console, opt, out, collected)) return stopped(output, console, dos, how);
                collected = 0;
            }
        }
        if (Sent how = send(console, opt, out, collected)) return stopped(output, console, dos, how);
    }
    // The sink may put a newline behind the text: give it the window.
    out[0] = 0;
    if (Sent how = sent(opt, console.message_sink(console, out, 0, MSG_END_LINE)))
        return stopped(output, console, dos, how);
    return RC_OK;
}

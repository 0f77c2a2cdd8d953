// The archive comment is shown as it was written, with three exceptions:
// carriage returns are dropped (the console makes its own line ends), ESC is
// shown as "^[" so that a comment cannot send terminal commands, and Ctrl-S
// marks a pause at which, while extracting, the user is asked for a key.
#include "archive/comment_display.h"

#include <string.h>

#include "input/input.h"
#include "output/output_flush.h"

namespace {

const int32_t CHUNK_SIZE = 65536;       // conversion_buffer holds one and a NUL
const int32_t COLLECT_LIMIT = 32765;    // sent once more than this is collected
const char PAUSE_PROMPT[] = "--- Press `Q' to quit, or any other key to continue ---";

// True when the text could not be written and that ends the run: when the
// comment is what the run shows (-z), or standard output carries the members
// (-c, -p). While extracting to files or testing it is a message like any
// other.
bool failed(GlobalState& g, int sink_result) {
    return sink_result != 0 && (g.show_comment > 0 || g.to_stdout);
}

bool send(GlobalState& g, int32_t length) {
    return length > 0 && failed(g, g.message_sink(g, (const char*)g.window, length, 0));
}

}  // namespace

int show_archive_comment(GlobalState& g, uint32_t length) {
    uint8_t* chunk = g.conversion_buffer;
    char* out = (char*)g.window;
    while (length > 0) {
        int32_t want = length > (uint32_t)CHUNK_SIZE ? CHUNK_SIZE : (int32_t)length;
        int32_t got = read_block(g, chunk, want);
        if (got <= 0) return RC_EARLY_EOF;
        length -= (uint32_t)got;
        chunk[got] = 0;
        int32_t n = (int32_t)strlen((const char*)chunk);  // the chunk ends at its first NUL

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
                if (send(g, collected)) return stop_on_stdout_failure(g);
                collected = 0;
                if (g.extracting) g.pager_sink(g, PAUSE_PROMPT, 0);
            } else {
                out[collected++] = (char)c;
            }
            if (collected > COLLECT_LIMIT) {
                if (send(g, collected)) return stop_on_stdout_failure(g);
                collected = 0;
            }
        }
        if (send(g, collected)) return stop_on_stdout_failure(g);
    }
    // The sink may put a newline behind the text: give it the window.
    out[0] = 0;
    if (failed(g, g.message_sink(g, out, 0, MSG_END_LINE))) return stop_on_stdout_failure(g);
    return RC_OK;
}

// Every byte of member data leaves through flush_output: the running CRC,
// the CR LF conversion of text members, and the destination (nothing when
// testing, the console, or one unbuffered write to the output file).
#include "output/output_flush.h"

#include "inflate/crc32.h"
#include "console/messages.h"
#include "console/say.h"
#include "platform/dos_services.h"

int stop_on_stdout_failure(GlobalState& g) {
    // Taken before anything else is written: the message may fail as well.
    const char* why = g.dos->error_text();
    g.write_failure = WRITE_FAILURE_STOP;
    // Standard output is gone: no screen is left to page, and no pause may
    // let a "q" end the failed run with status 0.
    g.page_output = 0;
    say(g, MSG_ERROR | MSG_FRESH_LINE, "error:  cannot write to standard output\n        %s\n", why);
    return OUTPUT_STOPPED;
}

namespace {

// The largest chunk converted at once: the conversion buffer holds twice
// this, every byte being a line end at worst.
const uint32_t kChunk = WINDOW_SIZE;

// Converts one chunk into the conversion buffer; returns the bytes produced.
uint32_t convert_line_ends(GlobalState& g, const uint8_t* p, uint32_t size) {
    const uint8_t* const end = p + size;
    uint8_t* out = g.conversion_buffer;
    if (g.new_member_output) {
        // A CR at the end of the previous member must not swallow an LF here.
        g.pending_cr = 0;
        g.new_member_output = 0;
    }
    if (g.pending_cr && *p == '\n') p++;
    g.pending_cr = 0;
    while (p < end) {
        uint8_t c = *p++;
        if (c == '\r') {
            *out++ = '\r';
            *out++ = '\n';
            if (p == end)
                g.pending_cr = 1;
            else if (*p == '\n')
                p++;
        } else if (c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = c;
        }
    }
    return (uint32_t)(out - g.conversion_buffer);
}

// The result for a member whose output failed before.
int after_failure(const GlobalState& g) {
    return g.write_failure == WRITE_FAILURE_CONTINUE ? OUTPUT_MEMBER_CUT : OUTPUT_STOPPED;
}

int deliver(GlobalState& g, const uint8_t* bytes, uint32_t n) {
    if (g.to_stdout) {
        int shown = g.message_sink(g, (const char*)bytes, (int)n, 0);
        if (shown == MESSAGE_QUIT) return OUTPUT_STOPPED;
        if (shown != MESSAGE_SHOWN) return stop_on_stdout_failure(g);
        return OUTPUT_OK;
    }
    long written = g.dos->write(g.output_file, bytes, n);
    if (written != (long)n) return ask_on_write_error(g);
    return OUTPUT_OK;
}

}  // namespace

int flush_output(GlobalState& g, const uint8_t* data, uint32_t size) {
    // The user quit at a pause: no member data goes anywhere any more, and
    // the decoding stops at once.
    if (console_quit(g)) return OUTPUT_STOPPED;
    g.output_crc = crc32_update(g, g.output_crc, data, size);
    if (g.test_only) return OUTPUT_OK;
    if (size == 0) return OUTPUT_OK;
    if (g.write_failure != WRITE_FAILURE_NONE) return after_failure(g);

    if (!g.current_entry || !g.current_entry->convert_line_ends) return deliver(g, data, size);

    // Callers hand over at most a window; a larger chunk is converted in
    // window-sized pieces so that the conversion buffer is never overrun.
    while (size > 0) {
        uint32_t piece = size < kChunk ? size : kChunk;
        uint32_t n = convert_line_ends(g, data, piece);
        data += piece;
        size -= piece;
        if (n == 0) continue;
        int r = deliver(g, g.conversion_buffer, n);
        if (r != OUTPUT_OK) return r;
    }
    return OUTPUT_OK;
}

int ask_on_write_error(GlobalState& g) {
    say(g, MSG_ERROR | MSG_FRESH_LINE, "%s:  write error (disk full?).  Continue? (y/n/^C) ",
        shown_name(g, g.name_buffer));
    // A "q" at a pause in the question is the answer: no line is read.
    if (console_quit(g)) {
        g.write_failure = WRITE_FAILURE_STOP;
        return OUTPUT_STOPPED;
    }
    // An answer that cannot be read (end of input) is no "y": stop.
    if (g.dos->read_line(g.reply_line, REPLY_LINE_SIZE) < 0) g.reply_line[0] = 0;
    g.write_failure = g.reply_line[0] == 'y' ? WRITE_FAILURE_CONTINUE : WRITE_FAILURE_STOP;
    return after_failure(g);
}

// Every byte of member data leaves through flush_output: the running CRC,
// the CR LF conversion of text members, and the destination (nothing when
// testing, the console, or one unbuffered write to the output file).
#include "output/output_flush.h"

#include "inflate/crc32.h"
#include "console/messages.h"
#include "console/say.h"
#include "platform/dos_services.h"

int stop_on_stdout_failure(OutputState& out, ConsoleState& console, DosServices* dos) {
    // Taken before anything else is written: the message may fail as well.
    const char* why = dos->error_text();
    out.write_failure = WRITE_FAILURE_STOP;
    // Standard output is gone: no screen is left to page, and no pause may
    // let a "q" end the failed run with status 0.
    stop_paging(console);
    say(console, MSG_ERROR | MSG_FRESH_LINE, "error:  cannot write to standard output\n        %s\n", why);
    return OUTPUT_STOPPED;
}

namespace {

// The largest chunk converted at once: the conversion buffer holds twice
// this, every byte being a line end at worst.
const uint32_t kChunk = WINDOW_SIZE;

// Converts one chunk into the conversion buffer; returns the bytes produced.
uint32_t convert_line_ends(OutputState& o, uint8_t* const buffer, const uint8_t* p, uint32_t size) {
    const uint8_t* const end = p + size;
    uint8_t* out = buffer;
    if (o.new_member_output) {
        // A CR at the end of the previous member must not swallow an LF here.
        o.pending_cr = 0;
        o.new_member_output = 0;
    }
    if (o.pending_cr && *p == '\n') p++;
    o.pending_cr = 0;
    while (p < end) {
        uint8_t c = *p++;
        if (c == '\r') {
            *out++ = '\r';
            *out++ = '\n';
            if (p == end)
                o.pending_cr = 1;
            else if (*p == '\n')
                p++;
        } else if (c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = c;
        }
    }
    return (uint32_t)(out - buffer);
}

// The result for a member whose output failed before.
int after_failure(const OutputState& out) {
    return out.write_failure == WRITE_FAILURE_CONTINUE ? OUTPUT_MEMBER_CUT : OUTPUT_STOPPED;
}

int deliver(OutputState& out, const Options& opt, const HeaderRecords& headers, ConsoleState& console,
            DosServices* dos, const uint8_t* bytes, uint32_t n) {
    if (opt.to_stdout) {
        int shown = console.message_sink(console, (const char*)bytes, (int)n, 0);
        if (shown == MESSAGE_QUIT) return OUTPUT_STOPPED;
        if (shown != MESSAGE_SHOWN) return stop_on_stdout_failure(out, console, dos);
        return OUTPUT_OK;
    }
    long written = dos->write(out.output_file, bytes, n);
    if (written != (long)n) return ask_on_write_error(out, headers, console, dos);
    return OUTPUT_OK;
}

}  // namespace

int flush_output(OutputState& out, const InflateState& inf, const Options& opt, const RunResources& run,
                 const HeaderRecords& headers, const EntryInfo* entry, ConsoleState& console, DosServices* dos,
                 const uint8_t* data, uint32_t size) {
    // The user quit at a pause: no member data goes anywhere any more, and
    // the decoding stops at once.
    if (console_quit(console)) return OUTPUT_STOPPED;
    out.output_crc = crc32_update(inf, out.output_crc, data, size);
    if (opt.test_only) return OUTPUT_OK;
    if (size == 0) return OUTPUT_OK;
    if (out.write_failure != WRITE_FAILURE_NONE) return after_failure(out);

    if (!entry || !entry->convert_line_ends) return deliver(out, opt, headers, console, dos, data, size);

    // Callers hand over at most a window; a larger chunk is converted in
    // window-sized pieces so that the conversion buffer is never overrun.
    while (size > 0) {
        uint32_t piece = size < kChunk ? size : kChunk;
        uint32_t n = convert_line_ends(out, run.conversion_buffer, data, piece);
        data += piece;
        size -= piece;
        if (n == 0) continue;
        int r = deliver(out, opt, headers, console, dos, run.conversion_buffer, n);
        if (r != OUTPUT_OK) return r;
    }
    return OUTPUT_OK;
}

int ask_on_write_error(OutputState& out, const HeaderRecords& headers, ConsoleState& console, DosServices* dos) {
    const bool unattended = console.console_options->unattended != 0;
    say(console, MSG_ERROR | MSG_FRESH_LINE, "%s:  write error (disk full?).%s", shown_name(console, headers.name_buffer),
        unattended ? "\n" : "  Continue? (y/n/^C) ");
    // A "q" at a pause in the question is the answer: no line is read.
    // Unattended, the answer is "no".
    if (console_quit(console) || unattended) {
        out.write_failure = WRITE_FAILURE_STOP;
        return OUTPUT_STOPPED;
    }
    // The answer is read into a line of the question's own: nothing else
    // looks at it. One that cannot be read (end of input) is no "y": stop.
    char reply[REPLY_LINE_SIZE];
    if (dos->read_line(reply, REPLY_LINE_SIZE) < 0) reply[0] = 0;
    out.write_failure = reply[0] == 'y' ? WRITE_FAILURE_CONTINUE : WRITE_FAILURE_STOP;
    return after_failure(out);
}

void begin_member_output(OutputState& out, bool to_stdout) {
    out.write_failure = WRITE_FAILURE_NONE;
    out.output_crc = 0;
    out.new_member_output = 1;
    // Standard output is untranslated already: nothing converts its bytes.
    if (to_stdout) out.output_file = HANDLE_STDOUT;
}

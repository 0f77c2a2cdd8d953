// The member loop: for each admitted member of an entry block, find its local header
// (switching the offset compensation off or back on when the header is not
// where the directory says), check the header, send the data through the
// window to its destination, verify the CRC-32 and report.
#include "extract/member_loop.h"

#include <string.h>

#include "archive/headers.h"
#include "input/input.h"
#include "inflate/inflate.h"
#include "output/output_flush.h"
#include "console/messages.h"
#include "console/say.h"
#include "console/number_format.h"
#include "format/signatures.h"
#include "output/close_file.h"
#include "platform/dos_services.h"
#include "extract/prepare_file.h"

namespace {

// The decoder takes its bytes straight from the archive input.
static_assert((int)INPUT_END == (int)BYTE_SOURCE_END && (int)INPUT_FAILED == (int)BYTE_SOURCE_FAILED,
              "read_byte gives what the decoder's byte source gives");

enum Destination { TO_NOWHERE, TO_STDOUT, TO_FILE };

// The messages said from several places are kept out of line: inlined, each
// place would load the whole message's arguments and call on its own.

__attribute__((noinline)) void say_bad_offset(ConsoleState& console, uint32_t member_number, const char* what, long position) {
    say(console, MSG_ERROR, "file #%lu:  bad zipfile offset (%s):  %ld\n", (unsigned long)member_number, what,
        position);
}

__attribute__((noinline)) void say_seek_before_start(const RunResources& run, ConsoleState& console) {
    say(console, MSG_ERROR, "error [%s]:  attempt to seek before beginning of zipfile\n%s", run.archive_name,
        WEXOR_BINARY_HINT);
}

bool signature_is_local(const HeaderRecords& headers) { return has_signature(headers.signature, SIGNATURE_LOCAL); }

// Finds the local header of the current member and leaves the input just
// behind its signature. Returns false when the member has to be given up;
// the run status then holds what the failure leaves on it.
bool find_local_header(ConsoleState& console, const RunResources& run, InputState& in, HeaderRecords& headers,
                       const WalkState& walk, DosServices* dos, uint32_t member_number, int32_t& saved_compensation,
                       int& run_status) {
    uint32_t offset = walk.current_entry->offset;
    int32_t position = (int32_t)((uint32_t)in.prefix_bytes + offset);
    if (position < 0) {
        say_seek_before_start(run, console);
        if (member_number != 1 || in.prefix_bytes == 0) {
            run_status = RC_SEVERE;
            return false;
        }
        // The offsets may already count the bytes in front of the archive.
        say(console, MSG_ERROR, "  (attempting to re-compensate)\n");
        saved_compensation = drop_prefix_compensation(in);
        position = (int32_t)offset;
        if (position < 0) {
            say_seek_before_start(run, console);
            run_status = RC_SEVERE;
            return false;
        }
        run_status = RC_ERROR;
    }

    if (!position_input(in, run, dos, position)) {
        say_bad_offset(console, member_number, "lseek", position - position % ARCHIVE_BLOCK_SIZE);
        run_status = RC_SEVERE;
        return false;
    }
    if (read_header_signature(headers, in, run, console, dos) == 0) {
        say_bad_offset(console, member_number, "EOF", position);
        run_status = RC_SEVERE;
        return false;
    }
    if (signature_is_local(headers)) return true;

    say_bad_offset(console, member_number, "local header sig", position);
    bool may_switch_back = in.prefix_bytes == 0 && saved_compensation != 0;
    bool may_switch_off = member_number == 1 && in.prefix_bytes != 0;
    if (!may_switch_back && !may_switch_off) {
        run_status = RC_ERROR;
        return false;
    }
    say(console, MSG_ERROR, "  (attempting to re-compensate)\n");
    if (in.prefix_bytes != 0)
        saved_compensation = drop_prefix_compensation(in);
    else
        restore_prefix_compensation(in, saved_compensation);
    int seek_status = seek_archive(in, run, console, dos, (int32_t)offset);
    if (seek_status == RC_SEVERE) {
        run_status = RC_SEVERE;
        return false;
    }
    if (seek_status != RC_OK || read_header_signature(headers, in, run, console, dos) == 0) {
        say_bad_offset(console, member_number, "EOF", position);
        run_status = RC_SEVERE;
        return false;
    }
    run_status = RC_ERROR;
    if (!signature_is_local(headers)) {
        say_bad_offset(console, member_number, "local header sig", position);
        run_status = RC_SEVERE;
        return false;
    }
    return true;
}

// Reads and checks the local header, its name and its extra field. Returns
// false when the member has to be given up.
bool read_local_records(ConsoleState& console, const RunResources& run, InputState& in, HeaderRecords& headers,
                        const WalkState& walk, const PathState& paths, DosServices* dos, uint32_t member_number,
                        int& run_status) {
    int r = read_local_header(headers, in, run, console, dos, walk.current_entry);
    if (r != RC_OK) {
        say(console, MSG_ERROR | MSG_FRESH_LINE, "file #%lu:  bad local header\n", (unsigned long)member_number);
        run_status = r;
        return false;
    }
    r = read_name_field(headers, in, run, console, dos, *walk.current_entry, paths.name_charset_table,
                        headers.local.name_length, FIELD_LOCAL_NAME);
    // The local name is read for its checks only: the member keeps the name
    // it was selected under, so that it is shown and written under one name.
    int named = read_central_name_again(headers, in, console, dos, *walk.current_entry, paths.name_charset_table);
    if (r != RC_OK) {
        run_status = worse_status(run_status, r);
        if (r > RC_WARNING) {
            say(console, MSG_ERROR, "%s:  bad filename length (%s)\n", shown_name(console, headers.name_buffer),
                "local");
            return false;
        }
    }
    if (named != RC_OK) {
        say(console, MSG_ERROR, "%s:  bad filename length (%s)\n", shown_name(console, headers.name_buffer), "central");
        run_status = worse_status(run_status, named);
        return false;
    }
    // A field of length 0 reads nothing, so the previous member's copy goes here.
    release_extra_field(headers, dos);
    r = read_extra_field(headers, in, run, console, dos, headers.local.extra_length);
    if (r != RC_OK) {
        run_status = worse_status(run_status, r);
        if (r > RC_WARNING) {
            say(console, MSG_ERROR, "%s:  bad extra field length (%s)\n", shown_name(console, headers.name_buffer),
                "local");
            return false;
        }
    }
    if (headers.local.method == 0 && headers.local.uncompressed_size != headers.local.compressed_size) {
        say(console, MSG_ERROR,
            "%s:  ucsize %s <> csize %s for STORED entry\n"
            "         continuing with \"compressed\" size value\n",
            shown_name(console, headers.name_buffer),
            format_number(console, (int32_t)headers.local.uncompressed_size, "", "u"),
            format_number(console, (int32_t)headers.local.compressed_size, "", "u"));
        take_compressed_size(headers);
        run_status = worse_status(run_status, RC_WARNING);
    }
    return true;
}

// Copies a stored member's bytes to the output flush a full window at a
// time, and at the end what is left of one; returns the member result. A
// member whose bytes go out as they are is read into the conversion buffer,
// two windows at a time, in reads that end on a page of the archive file:
// half as many reads, and no page of the file is looked up by two of them.
// The few bytes read past the two windows begin the next pair. A member
// whose line ends are converted goes through the window.
int copy_stored(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                const HeaderRecords& headers, const WalkState& walk, InflateState& inf, OutputState& out,
                DosServices* dos) {
    uint8_t* buffer = inf.window;
    int32_t cycle = WINDOW_SIZE;
    uint32_t page_mask = 0;
    if (opt.test_only || !walk.current_entry->convert_line_ends) {
        buffer = run.conversion_buffer;
        cycle = 2 * WINDOW_SIZE;
        page_mask = FILE_PAGE_SIZE - 1;
    }
    int32_t filled = 0, flushed = 0;
    for (;;) {
        // As much as completes the windows, in one piece: what is buffered,
        // or a read of the file straight into place.
        int32_t most = cycle - filled;
        most += (int32_t)((0u - (input_file_position(in, run) + (uint32_t)most)) & page_mask);
        int32_t n = read_member_data(in, run, console, dos, buffer + filled, most);
        // What a failed read left in the buffer goes nowhere.
        if (n == INPUT_FAILED) return RC_SEVERE;
        if (n > 0) filled += n;
        // Each full window goes out, and at the end what is left of one. (A
        // flush that goes wrong says so in its result: the failure it
        // notes is never set without.)
        int32_t piece;
        while ((piece = filled - flushed) >= WINDOW_SIZE || (n < 0 && piece > 0)) {
            if (piece > WINDOW_SIZE) piece = WINDOW_SIZE;
            int r = flush_output(out, inf, opt, run, headers, walk.current_entry, console, dos, buffer + flushed,
                                 (uint32_t)piece);
            flushed += piece;
            if (r != OUTPUT_OK) return RC_DISK_FULL;
        }
        if (n < 0) return RC_OK;
        if (flushed == cycle) {
            filled -= cycle;
            memcpy(buffer, buffer + cycle, (size_t)filled);
            flushed = 0;
        }
    }
}

const char* label_of(const Options& opt, const HeaderRecords& headers, const WalkState& walk) {
    if (opt.text_conversion != 1) return "";
    if (headers.local.method == 0 && headers.local.uncompressed_size == 0) return "[empty] ";
    return walk.current_entry->marked_as_text ? "[text]  " : "[binary]";
}

void say_progress(ConsoleState& console, const HeaderRecords& headers, const char* verb, const char* label,
                  const char* line_end) {
    say(console, 0, "%8sing: %-22s  %s%s", verb, shown_name(console, headers.name_buffer), label, line_end);
}

// The decoder's streams, with the records they reach as their context.
int refill_from_archive(void* context) {
    const MemberStreams& x = *static_cast<const MemberStreams*>(context);
    return read_byte(*x.in, *x.run, *x.console, x.dos);
}
int flush_to_output(void* context, const uint8_t* data, uint32_t size) {
    const MemberStreams& x = *static_cast<const MemberStreams*>(context);
    return flush_output(*x.out, *x.inf, *x.opt, *x.run, *x.headers, x.entry, *x.console, x.dos, data, size);
}
void note_decoder_error(void* context, const char* text, int length) {
    const MemberStreams& x = *static_cast<const MemberStreams*>(context);
    if (!x.opt->quiet) x.console->message_sink(*x.console, text, length, MSG_ERROR);
}

// Runs the decoder and turns its result into the member result.
int run_inflate(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                const HeaderRecords& headers, const WalkState& walk, InflateState& inf, OutputState& out,
                DosServices* dos) {
    MemberStreams context{&in, &run, &console, dos, &out, &inf, &opt, &headers, walk.current_entry};
    int r = inflate(inf, in, dos, member_data_streams(context));
    if (r == INFLATE_OK) return RC_OK;
    // The flush said why (or the user quit), and write_failure holds it;
    // the input said that its read failed.
    if (r == INFLATE_SINK_STOPPED) return RC_DISK_FULL;
    if (r == INFLATE_SOURCE_FAILED) return RC_SEVERE;
    const bool memory = r == INFLATE_NO_MEMORY;
    const char* cause = memory ? "not enough memory to " : "invalid compressed data to ";
    if (opt.quiet > 0)
        say(console, MSG_ERROR, "  error:  %s%s %s\n", cause, "inflate", shown_name(console, headers.name_buffer));
    else
        say(console, MSG_ERROR, "\n  error:  %s%s\n", cause, "inflate");
    return memory ? RC_INFLATE_MEMORY : RC_ERROR;
}

// The member's data could not all be read, or the user quit at a pause:
// the member is given up where it stands.
bool member_cut_short(const InputState& in, const ConsoleState& console) {
    return input_failed(in) || console_quit(console);
}

// Produces, closes and checks the output of one member whose local header has
// been read; returns the member result.
int extract_member(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                   const HeaderRecords& headers, const WalkState& walk, InflateState& inf, OutputState& out,
                   DosServices* dos, Destination destination) {
    bool testing = destination == TO_NOWHERE;
    begin_member_output(out, destination == TO_STDOUT);
    if (testing && opt.quiet <= 0) say_progress(console, headers, "test", "", "");
    fence_input(in);

    const char* line_end = destination == TO_STDOUT ? "\r\n" : "";
    int result = RC_OK;
    if (headers.local.method == 8) {
        if (!testing && opt.quiet <= 0)
            say_progress(console, headers, "inflat", label_of(opt, headers, walk), line_end);
        result = run_inflate(opt, console, run, in, headers, walk, inf, out, dos);
    } else if (headers.local.method == 0) {
        if (!testing && opt.quiet <= 0)
            say_progress(console, headers, "extract", label_of(opt, headers, walk), line_end);
        result = copy_stored(opt, console, run, in, headers, walk, inf, out, dos);
    } else {
        say(console, MSG_ERROR, "%s:  unknown compression method\n", shown_name(console, headers.name_buffer));
        unfence_input(in);
        FileEnding ending = console_quit(console) ? FILE_ABANDONED : FILE_WHOLE;
        if (destination == TO_FILE &&
            finish_member_file(out, headers, walk.current_entry, opt, run, console, dos, ending) != 0)
            return RC_DISK_FULL;
        return RC_WARNING;
    }

    if (member_cut_short(in, console)) {
        // A file cut short goes (a file it was to replace stays as it was);
        // nothing more is said of the member.
        unfence_input(in);
        if (destination == TO_FILE)
            finish_member_file(out, headers, walk.current_entry, opt, run, console, dos, FILE_ABANDONED);
        return result;
    }

    if (destination == TO_FILE) {
        FileEnding ending = out.write_failure == WRITE_FAILURE_STOP       ? FILE_ABANDONED
                            : out.write_failure == WRITE_FAILURE_CONTINUE ? FILE_SHORT
                                                                          : FILE_WHOLE;
        if (finish_member_file(out, headers, walk.current_entry, opt, run, console, dos, ending) != 0) {
            unfence_input(in);
            return RC_DISK_FULL;
        }
    }

    if (out.write_failure == WRITE_FAILURE_STOP) {
        // A failed standard output has had its one message already.
        if (destination == TO_FILE)
            say(console, MSG_ERROR | MSG_FRESH_LINE, "warning:  %s is probably truncated\n",
                shown_name(console, headers.name_buffer));
        unfence_input(in);
        return RC_DISK_FULL;
    }
    if (out.write_failure == WRITE_FAILURE_CONTINUE) {
        result = RC_WARNING;
    } else if (result > RC_WARNING) {
        unfence_input(in);
        return result;
    }

    if (out.output_crc != headers.local.crc) {
        if (opt.quiet > 0) say(console, MSG_ERROR, "%-22s ", shown_name(console, headers.name_buffer));
        say(console, MSG_ERROR, " bad CRC %08lx  (should be %08lx)\n", (unsigned long)out.output_crc,
            (unsigned long)headers.local.crc);
        unfence_input(in);
        return RC_ERROR;
    }
    if (testing) {
        if (opt.quiet <= 0) say(console, 0, " OK\n");
    } else if (result == RC_OK && opt.quiet == 0) {
        say(console, 0, "\n");
    }
    unfence_input(in);
    return result;
}

}  // namespace

int process_member_block(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                         HeaderRecords& headers, WalkState& walk, DecisionState& decisions, InflateState& inf,
                         OutputState& out, PathState& paths, DosServices* dos, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status) {
    Destination destination = opt.test_only ? TO_NOWHERE : opt.to_stdout ? TO_STDOUT : TO_FILE;
    for (int i = 0; i < count; ++i) {
        if (run_must_end(out, in, console)) return run_status;
        decisions.target_missing = 0;
        uint32_t member_number = ++members_processed;
        walk.current_entry = &walk.entry_block[i];

        if (!find_local_header(console, run, in, headers, walk, dos, member_number, saved_compensation, run_status))
            continue;
        if (!read_local_records(console, run, in, headers, walk, paths, dos, member_number, run_status)) continue;
        // A "q" at a pause in what was said of the member: nothing is made.
        if (console_quit(console)) return run_status;

        int result;
        if (destination == TO_FILE) {
            int prepared =
                prepare_member_file(paths, headers, walk, opt, decisions, run, out, console, dos, run_status);
            if (prepared == PREPARE_SKIP) continue;
            result = prepared == PREPARE_FAILED
                         ? RC_DISK_FULL
                         : extract_member(opt, console, run, in, headers, walk, inf, out, dos, destination);
        } else {
            result = extract_member(opt, console, run, in, headers, walk, inf, out, dos, destination);
        }

        run_status = worse_status(run_status, result);
        if (run_must_end(out, in, console)) return run_status;
    }
    return run_status;
}

InflateStreams member_data_streams(MemberStreams& context) {
    return InflateStreams{&context, refill_from_archive, flush_to_output, note_decoder_error};
}

bool run_must_end(const OutputState& out, const InputState& in, const ConsoleState& console) {
    return out.write_failure == WRITE_FAILURE_STOP || input_failed(in) || console_quit(console);
}

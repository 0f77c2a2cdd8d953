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

void say_bad_offset(GlobalState& g, uint32_t member_number, const char* what, long position) {
    say(g, MSG_ERROR, "file #%lu:  bad zipfile offset (%s):  %ld\n", (unsigned long)member_number, what,
        position);
}

void say_seek_before_start(GlobalState& g) {
    say(g, MSG_ERROR, "error [%s]:  attempt to seek before beginning of zipfile\n%s", g.archive_name,
        WEXOR_BINARY_HINT);
}

// Reads the 4 signature bytes at the input position. Cleared first, so that a
// short read at the end of the file can never match what an earlier member
// left there.
int32_t read_signature(GlobalState& g) {
    memset(g.signature, 0, sizeof g.signature);
    return read_block(g, g, g, g.dos, g.signature, SIGNATURE_LENGTH);
}

bool signature_is_local(const HeaderRecords& headers) { return has_signature(headers.signature, SIGNATURE_LOCAL); }

// Finds the local header of the current member and leaves the input just
// behind its signature. Returns false when the member has to be given up;
// the run status then holds what the failure leaves on it.
bool find_local_header(GlobalState& g, uint32_t member_number, int32_t& saved_compensation,
                       int& run_status) {
    uint32_t offset = g.current_entry->offset;
    int32_t position = (int32_t)((uint32_t)g.prefix_bytes + offset);
    if (position < 0) {
        say_seek_before_start(g);
        if (member_number != 1 || g.prefix_bytes == 0) {
            run_status = RC_SEVERE;
            return false;
        }
        // The offsets may already count the bytes in front of the archive.
        say(g, MSG_ERROR, "  (attempting to re-compensate)\n");
        saved_compensation = drop_prefix_compensation(g);
        position = (int32_t)offset;
        if (position < 0) {
            say_seek_before_start(g);
            run_status = RC_SEVERE;
            return false;
        }
        run_status = RC_ERROR;
    }

    if (!position_input(g, g, g.dos, position)) {
        say_bad_offset(g, member_number, "lseek", position - position % ARCHIVE_BLOCK_SIZE);
        run_status = RC_SEVERE;
        return false;
    }
    if (read_signature(g) == 0) {
        say_bad_offset(g, member_number, "EOF", position);
        run_status = RC_SEVERE;
        return false;
    }
    if (signature_is_local(g)) return true;

    say_bad_offset(g, member_number, "local header sig", position);
    bool may_switch_back = g.prefix_bytes == 0 && saved_compensation != 0;
    bool may_switch_off = member_number == 1 && g.prefix_bytes != 0;
    if (!may_switch_back && !may_switch_off) {
        run_status = RC_ERROR;
        return false;
    }
    say(g, MSG_ERROR, "  (attempting to re-compensate)\n");
    if (g.prefix_bytes != 0)
        saved_compensation = drop_prefix_compensation(g);
    else
        restore_prefix_compensation(g, saved_compensation);
    int seek_status = seek_archive(g, g, g, g.dos, (int32_t)offset);
    if (seek_status == RC_SEVERE) {
        run_status = RC_SEVERE;
        return false;
    }
    if (seek_status != RC_OK || read_signature(g) == 0) {
        say_bad_offset(g, member_number, "EOF", position);
        run_status = RC_SEVERE;
        return false;
    }
    run_status = RC_ERROR;
    if (!signature_is_local(g)) {
        say_bad_offset(g, member_number, "local header sig", position);
        run_status = RC_SEVERE;
        return false;
    }
    return true;
}

// Reads and checks the local header, its name and its extra field. Returns
// false when the member has to be given up.
bool read_local_records(GlobalState& g, uint32_t member_number, int& run_status) {
    int r = read_local_header(g, g, g, g, g.dos, g.current_entry);
    if (r != RC_OK) {
        say(g, MSG_ERROR | MSG_FRESH_LINE, "file #%lu:  bad local header\n", (unsigned long)member_number);
        run_status = r;
        return false;
    }
    r = read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, g.local.name_length, FIELD_LOCAL_NAME);
    // The local name is read for its checks only: the member keeps the name
    // it was selected under, so that it is shown and written under one name.
    int named = read_central_name_again(g, g, g, g.dos, *g.current_entry, g.name_charset_table);
    if (r != RC_OK) {
        run_status = worse_status(run_status, r);
        if (r > RC_WARNING) {
            say(g, MSG_ERROR, "%s:  bad filename length (%s)\n", shown_name(g, g.name_buffer), "local");
            return false;
        }
    }
    if (named != RC_OK) {
        say(g, MSG_ERROR, "%s:  bad filename length (%s)\n", shown_name(g, g.name_buffer), "central");
        run_status = worse_status(run_status, named);
        return false;
    }
    // A field of length 0 reads nothing, so the previous member's copy goes here.
    release_extra_field(g, g.dos);
    r = read_extra_field(g, g, g, g, g.dos, g.local.extra_length);
    if (r != RC_OK) {
        run_status = worse_status(run_status, r);
        if (r > RC_WARNING) {
            say(g, MSG_ERROR, "%s:  bad extra field length (%s)\n", shown_name(g, g.name_buffer), "local");
            return false;
        }
    }
    if (g.local.method == 0 && g.local.uncompressed_size != g.local.compressed_size) {
        say(g, MSG_ERROR,
            "%s:  ucsize %s <> csize %s for STORED entry\n"
            "         continuing with \"compressed\" size value\n",
            shown_name(g, g.name_buffer), format_number(g, (int32_t)g.local.uncompressed_size, "", "u"),
            format_number(g, (int32_t)g.local.compressed_size, "", "u"));
        take_compressed_size(g);
        run_status = worse_status(run_status, RC_WARNING);
    }
    return true;
}

// Copies a stored member's bytes through the window to the output flush;
// returns the member result.
int copy_stored(GlobalState& g) {
    g.stored_copy_pos = 0;
    g.stored_copy_count = 0;
    for (;;) {
        if (g.input_left > 0) {
            // The bytes already buffered go over in one piece.
            int32_t n = take_buffered(g, g.window + g.stored_copy_pos, WINDOW_SIZE - g.stored_copy_count);
            g.stored_copy_pos += n;
            g.stored_copy_count += n;
        } else {
            int c = read_byte(g, g, g, g.dos);
            // What a failed read left in the window goes nowhere.
            if (c == INPUT_FAILED) return RC_SEVERE;
            if (c < 0) break;
            g.window[g.stored_copy_pos++] = (uint8_t)c;
            ++g.stored_copy_count;
        }
        if (g.stored_copy_count == WINDOW_SIZE) {
            int r = flush_output(g, g, g, g, g, g.current_entry, g, g.dos, g.window, WINDOW_SIZE);
            g.stored_copy_pos = 0;
            g.stored_copy_count = 0;
            if (r != OUTPUT_OK || g.write_failure != WRITE_FAILURE_NONE) return RC_DISK_FULL;
        }
    }
    if (g.stored_copy_count > 0) {
        int r = flush_output(g, g, g, g, g, g.current_entry, g, g.dos, g.window, (uint32_t)g.stored_copy_count);
        g.stored_copy_count = 0;
        if (r != OUTPUT_OK) return RC_DISK_FULL;
    }
    return RC_OK;
}

const char* label_of(const Options& opt, const HeaderRecords& headers, const WalkState& walk) {
    if (opt.text_conversion != 1) return "";
    if (headers.local.method == 0 && headers.local.uncompressed_size == 0) return "[empty] ";
    return walk.current_entry->marked_as_text ? "[text]  " : "[binary]";
}

void say_progress(GlobalState& g, const char* verb, const char* label, const char* line_end) {
    say(g, 0, "%8sing: %-22s  %s%s", verb, shown_name(g, g.name_buffer), label, line_end);
}

// The decoder's streams, with the run's state as their context.
int refill_from_archive(void* context) {
    GlobalState& g = *static_cast<GlobalState*>(context);
    return read_byte(g, g, g, g.dos);
}
int flush_to_output(void* context, const uint8_t* data, uint32_t size) {
    GlobalState& g = *static_cast<GlobalState*>(context);
    return flush_output(g, g, g, g, g, g.current_entry, g, g.dos, data, size);
}
void note_decoder_error(void* context, const char* text, int length) {
    GlobalState& g = *static_cast<GlobalState*>(context);
    if (!g.quiet) g.message_sink(g, text, length, MSG_ERROR);
}

// Runs the decoder and turns its result into the member result.
int run_inflate(GlobalState& g) {
    int r = inflate(g, g, g.dos, member_data_streams(g));
    if (r == INFLATE_OK) return RC_OK;
    // The flush said why (or the user quit), and write_failure holds it;
    // the input said that its read failed.
    if (r == INFLATE_SINK_STOPPED) return RC_DISK_FULL;
    if (r == INFLATE_SOURCE_FAILED) return RC_SEVERE;
    const bool memory = r == INFLATE_NO_MEMORY;
    const char* cause = memory ? "not enough memory to " : "invalid compressed data to ";
    if (g.quiet > 0)
        say(g, MSG_ERROR, "  error:  %s%s %s\n", cause, "inflate", shown_name(g, g.name_buffer));
    else
        say(g, MSG_ERROR, "\n  error:  %s%s\n", cause, "inflate");
    return memory ? RC_INFLATE_MEMORY : RC_ERROR;
}

// The member's data could not all be read, or the user quit at a pause:
// the member is given up where it stands.
bool member_cut_short(const GlobalState& g) { return input_failed(g) || console_quit(g); }

// Produces, closes and checks the output of one member whose local header has
// been read; returns the member result.
int extract_member(GlobalState& g, Destination destination) {
    bool testing = destination == TO_NOWHERE;
    begin_member_output(g, destination == TO_STDOUT);
    if (testing && g.quiet <= 0) say_progress(g, "test", "", "");
    fence_input(g);

    const char* line_end = destination == TO_STDOUT ? "\r\n" : "";
    int result = RC_OK;
    if (g.local.method == 8) {
        if (!testing && g.quiet <= 0) say_progress(g, "inflat", label_of(g, g, g), line_end);
        result = run_inflate(g);
    } else if (g.local.method == 0) {
        if (!testing && g.quiet <= 0) say_progress(g, "extract", label_of(g, g, g), line_end);
        result = copy_stored(g);
    } else {
        say(g, MSG_ERROR, "%s:  unknown compression method\n", shown_name(g, g.name_buffer));
        unfence_input(g);
        FileEnding ending = console_quit(g) ? FILE_ABANDONED : FILE_WHOLE;
        if (destination == TO_FILE && finish_member_file(g, g, g.current_entry, g, g, g, g.dos, ending) != 0) return RC_DISK_FULL;
        return RC_WARNING;
    }

    if (member_cut_short(g)) {
        // A file cut short goes (a file it was to replace stays as it was);
        // nothing more is said of the member.
        unfence_input(g);
        if (destination == TO_FILE) finish_member_file(g, g, g.current_entry, g, g, g, g.dos, FILE_ABANDONED);
        return result;
    }

    if (destination == TO_FILE) {
        FileEnding ending = g.write_failure == WRITE_FAILURE_STOP       ? FILE_ABANDONED
                            : g.write_failure == WRITE_FAILURE_CONTINUE ? FILE_SHORT
                                                                        : FILE_WHOLE;
        if (finish_member_file(g, g, g.current_entry, g, g, g, g.dos, ending) != 0) {
            unfence_input(g);
            return RC_DISK_FULL;
        }
    }

    if (g.write_failure == WRITE_FAILURE_STOP) {
        // A failed standard output has had its one message already.
        if (destination == TO_FILE)
            say(g, MSG_ERROR | MSG_FRESH_LINE, "warning:  %s is probably truncated\n", shown_name(g, g.name_buffer));
        unfence_input(g);
        return RC_DISK_FULL;
    }
    if (g.write_failure == WRITE_FAILURE_CONTINUE) {
        result = RC_WARNING;
    } else if (result > RC_WARNING) {
        unfence_input(g);
        return result;
    }

    if (g.output_crc != g.local.crc) {
        if (g.quiet > 0) say(g, MSG_ERROR, "%-22s ", shown_name(g, g.name_buffer));
        say(g, MSG_ERROR, " bad CRC %08lx  (should be %08lx)\n", (unsigned long)g.output_crc,
            (unsigned long)g.local.crc);
        unfence_input(g);
        return RC_ERROR;
    }
    if (testing) {
        if (g.quiet <= 0) say(g, 0, " OK\n");
    } else if (result == RC_OK && g.quiet == 0) {
        say(g, 0, "\n");
    }
    unfence_input(g);
    return result;
}

}  // namespace

int process_member_block(GlobalState& g, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status) {
    Destination destination = g.test_only ? TO_NOWHERE : g.to_stdout ? TO_STDOUT : TO_FILE;
    for (int i = 0; i < count; ++i) {
        if (run_must_end(g, g, g)) return run_status;
        g.target_missing = 0;
        uint32_t member_number = ++members_processed;
        g.current_entry = &g.entry_block[i];

        if (!find_local_header(g, member_number, saved_compensation, run_status)) continue;
        if (!read_local_records(g, member_number, run_status)) continue;
        // A "q" at a pause in what was said of the member: nothing is made.
        if (console_quit(g)) return run_status;

        int result;
        if (destination == TO_FILE) {
            int prepared = prepare_member_file(g, g, g, g, g, g, g, g, g.dos, run_status);
            if (prepared == PREPARE_SKIP) continue;
            result = prepared == PREPARE_FAILED ? RC_DISK_FULL : extract_member(g, destination);
        } else {
            result = extract_member(g, destination);
        }

        run_status = worse_status(run_status, result);
        if (run_must_end(g, g, g)) return run_status;
    }
    return run_status;
}

InflateStreams member_data_streams(GlobalState& g) {
    return InflateStreams{&g, refill_from_archive, flush_to_output, note_decoder_error};
}

bool run_must_end(const OutputState& out, const InputState& in, const ConsoleState& console) {
    return out.write_failure == WRITE_FAILURE_STOP || input_failed(in) || console_quit(console);
}

// The run over one archive's central directory: headers are read one by one,
// selected by the command line's patterns, admitted into the entry block of
// slots, and every full entry block (and the last) is handed to the member
// loop. Only one entry block exists, whatever the number of members. At the
// end come the reports of unmatched patterns, the test summary and the run
// status.
#include "extract/walk.h"

#include <string.h>

#include "archive/headers.h"
#include "input/input.h"
#include "inflate/crc32.h"
#include "console/say.h"
#include "format/signatures.h"
#include "paths/path_builder.h"
#include "platform/dos_services.h"
#include "extract/admission.h"
#include "extract/member_loop.h"
#include "extract/wildcard.h"

namespace {

// Counters of one run over one archive.
struct Walk {
    int status = RC_OK;
    uint32_t members_processed = 0;
    uint32_t skipped = 0;
    uint32_t headers_read = 0;
    uint32_t block_base = 1;
    int32_t saved_compensation = 0;
    uint8_t* include_matched = nullptr;
    uint8_t* exclude_matched = nullptr;
    bool finished = false;
};

uint8_t* cleared_flags(DosServices* dos, int32_t count) {
    if (count <= 0) return nullptr;
    uint8_t* flags = (uint8_t*)dos->allocate((size_t)count);
    if (flags) memset(flags, 0, (size_t)count);
    return flags;
}

// The first include pattern that matches is credited, the member then faces
// the exclude patterns; later patterns of either kind are not tried.
bool is_selected(const Options& opt, const HeaderRecords& headers, Walk& w) {
    if (opt.select_everything) return true;
    const char* name = headers.name_buffer;
    bool ignore_case = opt.match_ignore_case != 0;
    if (opt.include_count > 0) {
        int32_t i = 0;
        while (i < opt.include_count && !match_pattern(name, opt.include_specs[i], ignore_case)) ++i;
        if (i == opt.include_count) return false;
        if (w.include_matched) w.include_matched[i] = 1;
    }
    for (int32_t i = 0; i < opt.exclude_count; ++i) {
        if (match_pattern(name, opt.exclude_specs[i], ignore_case)) {
            if (w.exclude_matched) w.exclude_matched[i] = 1;
            return false;
        }
    }
    return true;
}

// A variable field of the header whose read went wrong beyond a truncated
// name ends the walk.
enum Field { NAME, EXTRA, COMMENT };

bool field_failed(ConsoleState& console, const HeaderRecords& headers, Walk& w, int r, Field field) {
    if (r == RC_OK) return false;
    w.status = worse_status(w.status, r);
    if (r <= RC_WARNING) return false;
    const char* name = shown_name(console, headers.name_buffer);
    if (field == NAME)
        say(console, MSG_ERROR, "%s:  bad filename length (%s)\n", name, "central");
    else if (field == EXTRA)
        say(console, MSG_ERROR, "%s:  bad extra field length (%s)\n", name, "central");
    else
        say(console, MSG_ERROR | MSG_FRESH_LINE, "%s:  bad file comment length\n", name);
    w.finished = true;
    return true;
}

// Whether the directory ended where the end record said it would. Without a
// Zip64 end record the total was stored in 16 bits, so only those count.
bool directory_complete(const ArchiveEnd& archive, const Walk& w) {
    if (archive.end.has_zip64_end) return w.headers_read == archive.end.total_entries;
    return (w.headers_read & 0xFFFF) == (archive.end.total_entries & 0xFFFF);
}

// Reads central headers into the entry block until it is full or the walk ends;
// returns the number of slots filled.
int fill_entry_block(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                     const ArchiveEnd& archive, HeaderRecords& headers, WalkState& walk, DecisionState& decisions,
                     const PathState& paths, DosServices* dos, Walk& w) {
    int k = 0;
    for (;;) {
        walk.current_entry = &walk.entry_block[k];
        int32_t got = read_header_signature(headers, in, run, console, dos);
        if (got <= 0) {
            w.status = RC_EARLY_EOF;
            w.finished = true;
            return k;
        }
        // A short read is no header.
        if (got < SIGNATURE_LENGTH || !has_signature(headers.signature, SIGNATURE_CENTRAL)) {
            w.finished = true;
            if (!directory_complete(archive, w)) {
                say(console, MSG_ERROR, "error:  expected central file header signature not found (file #%lu).\n",
                    (unsigned long)(w.block_base + (uint32_t)k));
                say(console, MSG_ERROR, "%s", WEXOR_BINARY_HINT);
                w.status = RC_SEVERE;
            }
            return k;
        }
        int r = read_central_header(headers, in, run, console, dos, opt, *walk.current_entry);
        if (r != RC_OK) {
            w.status = r;
            w.finished = true;
            return k;
        }
        // The member is named by these bytes from selection to extraction;
        // the slot keeps only where they stand. A name of no bytes is empty,
        // not the one read before it.
        EntryInfo& slot = *walk.current_entry;
        slot.central_name_position = input_file_position(in, run);
        uint32_t kept = headers.central.name_length;
        if (kept > (uint32_t)MAX_NAME_LENGTH) kept = MAX_NAME_LENGTH;
        slot.central_name_length = (uint16_t)kept;
        forget_member_name(headers);
        int r_name = read_name_field(headers, in, run, console, dos, *walk.current_entry, paths.name_charset_table,
                                     headers.central.name_length, FIELD_CENTRAL_NAME);
        if (field_failed(console, headers, w, r_name, NAME)) return k;
        int r_extra = read_extra_field(headers, in, run, console, dos, headers.central.extra_length);
        if (field_failed(console, headers, w, r_extra, EXTRA)) return k;
        int r_comment = skip_field(in, run, console, dos, headers.central.file_comment_length);
        if (field_failed(console, headers, w, r_comment, COMMENT)) return k;

        if (is_selected(opt, headers, w)) {
            if (admit_entry(*walk.current_entry, headers, opt, decisions, console, dos))
                ++k;
            else
                ++w.skipped;
        }
        ++w.headers_read;
        if (k == ENTRY_BLOCK_SIZE) return k;
    }
}

// The member loop moved the input to the members' data; the walk goes on
// from where it stood. When its archive block cannot be read back, what the
// buffer holds is no longer the directory, so the walk ends as at the end of
// input.
void restore_input(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, Walk& w,
                   int32_t offset, uint8_t* next, int32_t left) {
    InputReturn back = return_input_to(in, run, dos, offset, next, left);
    if (w.finished || back == INPUT_RETURN_OK) return;
    if (back == INPUT_RETURN_READ_ERROR) say(console, MSG_ERROR, "error:  zipfile read error\n");
    forget_buffered_input(in);
    w.status = RC_EARLY_EOF;
    w.finished = true;
}

void report_unmatched(const Options& opt, ConsoleState& console, Walk& w) {
    if (w.include_matched) {
        for (int32_t i = 0; i < opt.include_count; ++i) {
            if (w.include_matched[i]) continue;
            say(console, MSG_ERROR, "caution: filename not matched:  %s\n", opt.include_specs[i]);
            if (w.status <= RC_WARNING) w.status = RC_NO_MATCH;
        }
    }
    if (w.exclude_matched) {
        for (int32_t i = 0; i < opt.exclude_count; ++i)
            if (!w.exclude_matched[i])
                say(console, MSG_ERROR, "caution: excluded filename not matched:  %s\n", opt.exclude_specs[i]);
    }
}

void print_test_summary(const Options& opt, const RunResources& run, ConsoleState& console, const Walk& w) {
    unsigned long processed = w.members_processed;
    if (w.status != RC_OK)
        say(console, 0, "At least one %serror was detected in %s.\n", w.status == RC_WARNING ? "warning-" : "",
            run.archive_name);
    else if (processed == 0)
        say(console, 0, "Caution:  zero files tested in %s.\n", run.archive_name);
    else if (opt.select_everything && w.skipped == 0)
        say(console, 0, "No errors detected in compressed data of %s.\n", run.archive_name);
    else
        say(console, 0, "No errors detected in %s for the %lu file%s tested.\n", run.archive_name, processed,
            processed == 1 ? "" : "s");
    if (w.skipped)
        say(console, 0, "%lu file%s skipped because of unsupported compression or encoding.\n",
            (unsigned long)w.skipped, w.skipped == 1 ? "" : "s");
}

}  // namespace

// Kept out of line, though called once: inlined into the archive search, the
// two together came out longer.
__attribute__((noinline))
int walk_central_directory(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                           const ArchiveEnd& archive, HeaderRecords& headers, WalkState& walk, DecisionState& decisions,
                           InflateState& inf, OutputState& out, PathState& paths, DosServices* dos) {
    // The decoder's record keeps the table once built.
    if (!crc32_table(inf, dos)) return RC_NO_MEMORY;
    if (opt.extract_dir && opt.extracting) {
        allow_new_directories(paths, !opt.freshen);
        uint32_t r =
            build_path(paths, headers, walk, opt, console, dos, const_cast<char*>(opt.extract_dir), PATH_SET_ROOT);
        if (r > MAP_SKIP) return r == MAP_NO_MEMORY ? RC_NO_MEMORY : RC_ERROR;
    }

    Walk w;
    walk.current_entry = &walk.entry_block[0];
    // Without these flags the run goes on; it only cannot name unmatched patterns.
    w.include_matched = cleared_flags(dos, opt.include_count);
    w.exclude_matched = cleared_flags(dos, opt.exclude_count);

    bool abandoned = false;
    while (!abandoned) {
        int count = fill_entry_block(opt, console, run, in, archive, headers, walk, decisions, paths, dos, w);
        int32_t offset = in.buffer_file_offset;
        uint8_t* next = in.input_next;
        int32_t left = in.input_left;
        int r = process_member_block(opt, console, run, in, headers, walk, decisions, inf, out, paths, dos, count,
                                     w.members_processed, w.saved_compensation, w.status);
        if (r != RC_OK) w.status = worse_status(w.status, r);
        // The user chose to stop at a full disk or quit at a pause, or a
        // member's data could not be read: nothing more is read or reported.
        if (run_must_end(out, in, console)) {
            abandoned = true;
            break;
        }
        restore_input(in, run, console, dos, w, offset, next, left);
        w.block_base += ENTRY_BLOCK_SIZE;
        if (w.finished) break;
    }

    if (!abandoned) report_unmatched(opt, console, w);
    dos->release(w.include_matched);
    dos->release(w.exclude_matched);
    if (abandoned) return w.status;

    if (opt.test_only && opt.quiet <= 1) print_test_summary(opt, run, console, w);

    if (w.members_processed == 0) {
        if (w.status <= RC_WARNING) w.status = w.skipped ? RC_UNSUPPORTED : RC_NO_MATCH;
    } else if (w.status <= RC_WARNING && w.skipped) {
        w.status = RC_UNSUPPORTED;
    }
    return w.status;
}

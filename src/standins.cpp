// TEMPORARY: weak stand-ins for routines whose subsystem has not landed yet,
// so that every part links while the subsystems are built side by side. Each
// one fails honestly; a real definition replaces it at link time. This file
// is deleted once every subsystem is in.
#include "archive/end_record.h"
#include "archive/headers.h"
#include "archive/input.h"
#include "codec/crc32.h"
#include "codec/huffman.h"
#include "codec/inflate.h"
#include "console/create_file.h"
#include "console/messages.h"
#include "console/output_flush.h"
#include "console/say.h"
#include "console/signal_handler.h"
#include "dosfs/checkdir.h"
#include "dosfs/close_file.h"
#include "dosfs/mapname.h"
#include "driver/options.h"
#include "driver/run_driver.h"
#include "extract/admission.h"
#include "extract/member_loop.h"
#include "extract/overwrite.h"
#include "extract/prepare_file.h"
#include "extract/walk.h"
#include "extract/wildcard.h"

// Gives the linker a body for routines of the archive, codec, console, dosfs, driver and extract
// parts, so that code calling them links. The bodies hold no shared state and read nothing from
// GlobalState; nearly all return a fixed value. A strong definition of the same signature wins
// without a duplicate-symbol error, so the parameter types must match exactly: a differing
// overload is another function and leaves the wanted one undefined.
#define WEAK __attribute__((weak))

WEAK int console_message(GlobalState&, const char*, int, int) { return 1; }
WEAK int pager_prompt(GlobalState&, const char*, int) { return ' '; }
// Writes the terminator without looking at the size argument, so the buffer must hold at least one
// byte.
WEAK char* filter_name_for_display(const char*, char* buffer, int) { buffer[0] = 0; return buffer; }
WEAK int say(GlobalState&, int, const char*, ...) { return 1; }
// Points at a string literal, which lives as long as the program; a caller may print it without a
// null check.
WEAK const char* shown_name(GlobalState&, const char*) { return ""; }
WEAK const char* shown_name2(GlobalState&, const char*) { return ""; }
WEAK void fatal_signal_handler(int) {}
WEAK int flush_output(GlobalState&, const uint8_t*, uint32_t) { return RC_DISK_FULL; }
WEAK int ask_on_write_error(GlobalState&) { return RC_DISK_FULL; }
WEAK int create_member_file(GlobalState&) { return 1; }
WEAK int seek_archive(GlobalState&, int32_t) { return RC_SEVERE; }
WEAK int32_t read_block(GlobalState&, uint8_t*, int32_t) { return 0; }
// -1 lies outside the byte range 0 to 255, so it can't be mistaken for data.
WEAK int read_byte(GlobalState&) { return -1; }
WEAK void fence_input(GlobalState&) {}
WEAK void unfence_input(GlobalState&) {}
WEAK int read_central_header(GlobalState&) { return RC_EARLY_EOF; }
WEAK int read_local_header(GlobalState&) { return RC_EARLY_EOF; }
WEAK int read_field(GlobalState&, uint32_t, int) { return RC_EARLY_EOF; }
WEAK void apply_zip64_field(GlobalState&, const uint8_t*, uint32_t) {}
WEAK int scan_timestamps(const uint8_t*, uint32_t, uint32_t, EntryTimes*) { return 0; }
WEAK int process_archive(GlobalState&) { return RC_NO_ARCHIVE; }
WEAK int run_extraction(GlobalState&) { return RC_SEVERE; }
WEAK bool match_pattern(const char*, const char*, bool) { return false; }
WEAK int match_recursive(const char*, const char*, bool) { return MATCH_NO; }
WEAK int admit_entry(GlobalState&) { return 0; }
WEAK uint32_t dos_time_to_calendar(GlobalState&, uint32_t) { return 0; }
WEAK int compare_with_existing(GlobalState&, const char*) { return EXISTING_MISSING; }
WEAK int decide_overwrite(GlobalState&, bool, int&) { return OVERWRITE_SKIP; }
// The one status here that depends on an argument: the run's status so far is combined with
// RC_SEVERE instead of being replaced by it. Both reference arguments keep the caller's values.
WEAK int process_member_block(GlobalState&, int, uint32_t&, int32_t&, int run_status) {
    return worse_status(run_status, RC_SEVERE);
}
WEAK int prepare_member_file(GlobalState&, int&) { return PREPARE_SKIP; }
WEAK const uint32_t* crc32_table(DosServices*) { return nullptr; }
WEAK uint32_t crc32_update(uint32_t, const uint8_t*, size_t) { return 0; }
WEAK void release_crc32_table(DosServices*) {}
// The table pointer is nulled before the failure return, so a caller that cleans up afterwards
// doesn't act on an uninitialised pointer. The final int* is not written.
WEAK int build_huffman_table(DosServices*, const unsigned*, unsigned, unsigned, const uint16_t*,
                             const uint8_t*, HuffEntry** table, int*) { *table = nullptr; return 3; }
WEAK void free_huffman_table(DosServices*, HuffEntry*) {}
WEAK int inflate(GlobalState&) { return 1; }
WEAK int decode_compressed_block(GlobalState&, const HuffEntry*, const HuffEntry*, int, int) { return 1; }
WEAK void free_fixed_tables(GlobalState&) {}
WEAK uint32_t mapname(GlobalState&, bool) { return MAP_SKIP_ERROR; }
WEAK void shorten_to_8_3(char*, char*) {}
WEAK void avoid_device_name(GlobalState&, char*) {}
WEAK void select_name_translation(GlobalState&) {}
// Unlike mapname above, this reports MAP_OK although it does nothing, and the caller's char* text
// stays unchanged.
WEAK uint32_t checkdir(GlobalState&, char*, int) { return MAP_OK; }
WEAK void finish_member_file(GlobalState&) {}
WEAK int set_dos_attributes(GlobalState&, const char*, uint8_t) { return 1; }
// Returns the caller's own object, so the result is non-null, but sets no field: the state holds
// whatever it held before.
WEAK GlobalState* init_state(GlobalState& g, DosServices*) { return &g; }
// The argument count and vector are references and stay as passed, so nothing is consumed before
// RC_USAGE comes back.
WEAK int parse_options(GlobalState&, int&, char**&) { return RC_USAGE; }
WEAK int split_arguments(GlobalState&, int, char**) { return RC_USAGE; }
WEAK int show_usage(GlobalState&, int) { return RC_USAGE; }
WEAK int run_program(GlobalState&, int, char**) { return RC_USAGE; }
WEAK int process_own_archive(GlobalState&) { return RC_NO_ARCHIVE; }
WEAK void release_buffers(GlobalState&) {}

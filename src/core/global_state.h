// The state of a run, as one record per module: each record is changed only
// by the functions of the module named above it (the options only by the
// option parser, read-only once parsed), and a function that takes a record
// may touch nothing else. GlobalState is these records together; it is
// cleared to zero by init_state.
#pragma once
#include <stdint.h>

#include "core/records.h"
#include "core/status.h"

class DosServices;
struct GlobalState;

struct ConsoleState;

typedef int (*MessageSink)(ConsoleState& console, const char* text, int length, int flags);
typedef int (*PagerSink)(ConsoleState& console, const char* prompt, int mode);

// driver/options: the command line, read-only once parsed.
struct Options {
    const char* extract_dir;
    int32_t text_conversion;
    int32_t to_stdout;
    int32_t match_ignore_case;
    int32_t skip_timestamps;
    int32_t freshen;
    int32_t flatten_paths;
    int32_t lowercase_names;
    int32_t never_replace;
    int32_t always_replace;
    int32_t quiet;
    int32_t spaces_to_underscores;
    int32_t label_level;
    int32_t test_only;
    int32_t update;
    int32_t keep_versions;
    int32_t show_comment;
    int32_t allow_parent_dirs;
    int32_t page_output;
    // An installer's run: no question is ever asked, since nobody may be
    // there to answer it.
    int32_t unattended;

    // The pointers side by side: no padding, so that the console's record
    // behind this one still starts within a byte's displacement of the state.
    char** include_specs;
    char** exclude_specs;
    int32_t include_count;
    int32_t exclude_count;
    int32_t select_everything;
    int32_t extracting;
};

// driver/run_driver: what the run opened and allocated for every module.
struct RunResources {
    const char* program_path;
    const char* archive_name;
    uint8_t* input_buffer;       // 8192 bytes + 4 bytes of carry-over
    uint8_t* carry_over;
    uint8_t* conversion_buffer;  // 65,537 bytes
    int32_t tz_given;  // the local zone is known ("TZ", or always on Linux): Unix times count
    char** environment;  // the process's environment, as main was given it
};

// input/: the buffered archive input.
struct InputState {
    uint8_t* input_next;
    int32_t input_left;
    int32_t buffer_file_offset;
    int archive_fd;
    int32_t compressed_left;
    int32_t held_back_count;
    uint8_t* held_back_ptr;
    int32_t input_failed;  // a read of member data failed: read_byte gives no more
    // Bytes in front of the archive that its offsets do not count: the
    // extraction switches the compensation off or back on where the local
    // headers say so.
    int32_t prefix_bytes;
    // What read_elsewhere read last, from aside_position on.
    uint32_t aside_position;
    int32_t aside_length;
    uint8_t aside[ASIDE_SIZE];
};

// driver/archive_search: where the archive's end records and directory lie.
struct ArchiveEnd {
    EndRecord end;
    int32_t end_record_offset;
    int32_t directory_end_offset;
    int32_t archive_length;
};

// archive/: the header records of the current member and their fields.
struct HeaderRecords {
    char name_buffer[NAME_BUFFER_SIZE];
    uint8_t* extra_field;
    int32_t extra_field_length;
    uint8_t signature[4];
    CentralEntry central;
    LocalEntry local;
};

// extract/walk: the entry block of the central directory.
struct WalkState {
    EntryInfo entry_block[ENTRY_BLOCK_SIZE];
    EntryInfo* current_entry;
};

// extract/: the decisions over existing files (admission, overwrite, the
// replace policy chosen at a question).
struct DecisionState {
    char reply_line[REPLY_LINE_SIZE];
    int32_t target_missing;
    // file_status answers for the path in the name buffer: no need to ask.
    int32_t target_known;
    FileStatus file_status;
    int32_t replace_policy;
};

// inflate/: the CRC table, the window and the decoder's bit reader and tables.
struct InflateState {
    const uint32_t* crc_table;
    uint8_t window[WINDOW_SIZE + WINDOW_OVERHANG];
    uint32_t window_pos;
    uint32_t bit_buffer;
    int32_t bit_count;
    HuffEntry* fixed_lit_table;
    HuffEntry* fixed_dist_table;
    // Each dynamic block's tables are built in the blocks an earlier one
    // gave back.
    KeptTables kept_tables;
    int32_t fixed_lit_bits;
    int32_t fixed_dist_bits;
    // Which of the decoder's paths decodes (INFLATE_PATH_, inflate.h): left
    // automatic by a run, forced by tests.
    int32_t inflate_path;
    uint32_t inflate_fast_runs;    // times the fast loop was entered (tests look at it)
    // Set with crc_table: how the processor folds whole blocks by carry-less
    // multiplication (CRC32_FOLD_, crc32_fold.h), and the CRC takes that way.
    int32_t crc_folding;
    // The fast loop's packed tables of the fixed code, in one array (4096
    // entries for literals/lengths, then 1024 for distances), made with the
    // fixed lookup tables; the fixed code never changes, so they serve every
    // later fixed block. Ready only when they were made whole.
    uint32_t fixed_fast[4096 + 1024];
    int32_t fixed_fast_ready;
};

// output/: the member's output file and the flush.
struct OutputState {
    uint32_t output_crc;
    int output_file;  // handle, NO_HANDLE when none
    // While a member's file is being written beside the file it replaces:
    // the path of the new file (empty when the member's file is new).
    char replacement_path[REPLACEMENT_PATH_SIZE];
    // Set while output_file is open and not yet in its place: the signal
    // handler then removes the unfinished file.
    volatile int32_t output_unfinished;
    int32_t new_member_output;
    int32_t pending_cr;
    int32_t write_failure;
};

// console/: messages, pager and number formatting.
struct ConsoleState {
    // Set when the user quit at a pause: nothing more is shown, and the run
    // ends as soon as it is back where it decides. (First, with the line
    // state: the checks all over the run reach it with a short displacement.)
    int32_t pager_quit;
    int32_t at_line_start;
    MessageSink message_sink;
    PagerSink pager_sink;
    // Given by attach_console: the scratch area a message is formatted in
    // (the window, whose upper half holds the display areas), the service
    // layer, and the options read while showing (test_only, page_output).
    char* message_area;
    DosServices* console_dos;
    const Options* console_options;
    uint32_t total_lines;
    int32_t page_line_count;
    int32_t page_height;
    int32_t screen_columns;
    int32_t cursor_column;
    // Set once standard output failed: no screen is left to page.
    int32_t paging_stopped;
    int32_t number_buffer_next;
    char number_buffers[4][24];
};

// paths/: name mapping and path building.
struct PathState {
    const uint8_t* name_charset_table;  // 128 entries for bytes 0x80..0xFF
    char* extract_root;
    int32_t extract_root_length;
    char* path_buffer;
    char* path_end;
    int32_t may_create_dirs;
    int32_t made_directory;
    int32_t typed_root;
    int32_t volume_drive;
    int32_t path_size;  // bytes allocated for path_buffer
    // The last directory path found or made ("out/a/b/"): it and every
    // prefix of it that ends in "/" are directories, with no query needed.
    char known_directory[NAME_BUFFER_SIZE];
    int32_t known_directory_length;
    // How much of known_directory stood before the run: the directories
    // longer than this on it were made by the run.
    int32_t known_found_length;
    // The last answer about a path: a directory on the way, or the component
    // just looked at for a device.
    FileStatus path_status;
    // path_status answers for the component looked at last, added to the
    // path built so far.
    int32_t status_asked;
    // path_status answers for the member's own path, as the mapping gave it.
    int32_t member_status_known;
};

// driver/installer: the folder an installer's members go to and its
// program runs in.
enum : int { RUN_FOLDER_SIZE = 4096 };
struct InstallerState {
    char run_folder[RUN_FOLDER_SIZE];
    // Set while the folder is the run's own, to be removed at its end: the
    // signal handler then removes it on the way out.
    volatile int32_t remove_run_folder;
};

// The service layer, which every module reaches through its own parameter.
// First, so that the most used field of the run sits at its start.
struct Services {
    DosServices* dos;
};

// The console's record right behind the options: every message hands it
// over, and an address close to the start of the state is the cheapest to
// form at each of those calls.
struct GlobalState : Services,
                     Options,
                     ConsoleState,
                     RunResources,
                     InputState,
                     ArchiveEnd,
                     HeaderRecords,
                     WalkState,
                     DecisionState,
                     InflateState,
                     OutputState,
                     PathState,
                     InstallerState {};


// Only the fatal-signal handler reaches the state through this pointer.
extern GlobalState* g_signal_state;

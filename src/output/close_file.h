// Closing an output file: time stamp and attributes through the open
// handle, then the close and the move into place.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// How the writing of a member's file ended.
enum FileEnding {
    FILE_WHOLE,      // every byte went out (the data may still be damaged)
    FILE_SHORT,      // a write failed and the user chose to go on
    FILE_ABANDONED,  // a write failed and the run stops
};

// Stamps, sets the attributes of and closes the member's file and puts it in
// its place, or removes it when abandoned. Returns 0, or 1 after reporting
// that the old file could not be replaced.
// The member's name and times come from its headers and `entry` (none: its
// attributes stay as created).
int finish_member_file(OutputState& out, const HeaderRecords& headers, const EntryInfo* entry, const Options& opt,
                       const RunResources& run, ConsoleState& console, DosServices* dos, FileEnding ending);
// The DOS attributes of the open output file (the read-only bit), and a
// Unix mode in the upper 16 bits (see EntryInfo::file_attributes).
int set_output_attributes(const OutputState& out, ConsoleState& console, DosServices* dos, uint32_t attributes);
int set_dos_attributes(ConsoleState& console, DosServices* dos, const char* path, uint32_t attributes);

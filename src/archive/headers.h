// Readers of the central and local headers and of their variable-length
// fields, through the archive input.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// Reads the 4 signature bytes of the next header at the input position into
// headers.signature; returns how many came. Cleared first, so that a short
// read at the end of the file can never match what an earlier header left
// there.
int32_t read_header_signature(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                              DosServices* dos);
// Decodes the central header behind its signature into headers.central, and
// what it tells about the member's name (host, case, label) into `entry`,
// the walk's entry for the member.
int read_central_header(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                        DosServices* dos, const Options& opt, EntryInfo& entry);
// Decodes the local header behind its signature into headers.local; with a
// data descriptor the CRC and sizes are the central ones of `entry`. The
// input is then limited to the member's compressed data.
int read_local_header(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                      DosServices* dos, const EntryInfo* entry);
// The fields of `length` bytes behind a header (the archive comment has a
// reader of its own, show_archive_comment). A member name (mode
// FIELD_CENTRAL_NAME or FIELD_LOCAL_NAME) goes into the name buffer, shaped
// as `entry` and the name character set say; a name of no bytes leaves the
// buffer as it is.
int read_name_field(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                    DosServices* dos, const EntryInfo& entry, const uint8_t* name_charset_table, uint32_t length,
                    int mode);
// The extra field is kept in headers.extra_field (none: the member has none).
int read_extra_field(HeaderRecords& headers, InputState& in, const RunResources& run, ConsoleState& console,
                     DosServices* dos, uint32_t length);
// A field that is not read (a member's comment) is passed over: RC_OK.
int skip_field(InputState& in, const RunResources& run, ConsoleState& console, DosServices* dos, uint32_t length);
// Puts the current member's name as the central directory holds it back into
// the name buffer (read from where the walk found it, shaped as it was then);
// the input stays where it stood. RC_OK, or RC_EARLY_EOF when it cannot be
// read.
int read_central_name_again(HeaderRecords& headers, InputState& in, ConsoleState& console, DosServices* dos,
                            const EntryInfo& entry, const uint8_t* name_charset_table);
// Gives back the extra field kept of the previous member, before the next
// one's is read (a field of length 0 reads nothing).
void release_extra_field(HeaderRecords& headers, DosServices* dos);
// The name buffer holds no name, so that a name of no bytes reads as empty
// and not as the one before it.
inline void forget_member_name(HeaderRecords& headers) { headers.name_buffer[0] = 0; }
// A stored member whose sizes disagree: its data are as long as the
// compressed size says.
inline void take_compressed_size(HeaderRecords& headers) {
    headers.local.uncompressed_size = headers.local.compressed_size;
}

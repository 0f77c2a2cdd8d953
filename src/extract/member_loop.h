// Extraction or testing of one entry block of admitted members.
#pragma once
#include <stdint.h>

#include "core/global_state.h"
#include "inflate/inflate.h"

int process_member_block(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                         HeaderRecords& headers, WalkState& walk, DecisionState& decisions, InflateState& inf,
                         OutputState& out, PathState& paths, DosServices* dos, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status);

// Whether the run ends before the next member: the user stopped at a failed
// write or quit at a pause, or a member's data could not be read. Nothing
// more is read, written or reported then.
bool run_must_end(const OutputState& out, const InputState& in, const ConsoleState& console);

// What the decoder's streams reach while a member's data goes through them:
// the input and what reading it needs, the output flush and the records it
// reads (`entry` is the walk's entry for the member), the console for the
// decoder's notes.
struct MemberStreams {
    InputState* in;
    const RunResources* run;
    ConsoleState* console;
    DosServices* dos;
    OutputState* out;
    const InflateState* inf;
    const Options* opt;
    const HeaderRecords* headers;
    const EntryInfo* entry;
};

// The decoder's streams as a member's data goes through them, with `context`
// as theirs (it must outlive the decoding): bytes from the archive input,
// every window to the output flush, the decoder's notes shown as errors
// unless the run is quiet.
InflateStreams member_data_streams(MemberStreams& context);

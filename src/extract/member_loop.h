// Extraction or testing of one entry block of admitted members.
#pragma once
#include <stdint.h>

#include "core/global_state.h"
#include "inflate/inflate.h"

int process_member_block(GlobalState& g, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status);

// Whether the run ends before the next member: the user stopped at a failed
// write or quit at a pause, or a member's data could not be read. Nothing
// more is read, written or reported then.
bool run_must_end(const OutputState& out, const InputState& in, const ConsoleState& console);

// The decoder's streams as a member's data goes through them, with `g` as
// their context: bytes from the archive input, every window to the output
// flush, the decoder's notes shown as errors unless the run is quiet.
InflateStreams member_data_streams(GlobalState& g);

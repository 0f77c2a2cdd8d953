// Extraction or testing of one entry block of admitted members.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int process_member_block(GlobalState& g, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status);

// Whether the run ends before the next member: the user stopped at a failed
// write or quit at a pause, or a member's data could not be read. Nothing
// more is read, written or reported then.
bool run_must_end(const GlobalState& g);

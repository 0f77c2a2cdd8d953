// Extraction or testing of one entry block of admitted members.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int process_member_block(GlobalState& g, int count, uint32_t& members_processed,
                         int32_t& saved_compensation, int run_status);

// Output of one chunk of member data: CRC, text conversion, destination,
// and the disk-full question.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// After a write to standard output failed (member data, or the comment when
// it is what the run shows): says why once and stops the run, RC_DISK_FULL.
int stop_on_stdout_failure(GlobalState& g);
int flush_output(GlobalState& g, const uint8_t* data, uint32_t size);
int ask_on_write_error(GlobalState& g);

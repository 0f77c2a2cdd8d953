// Output of one chunk of member data: CRC, text conversion, destination,
// and the disk-full question.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// What flush_output returns. Once a member's output failed, write_failure
// holds what the user chose.
enum : int {
    OUTPUT_OK = 0,
    OUTPUT_MEMBER_CUT = 1,  // the member's output failed; the user goes on with the next member
    OUTPUT_STOPPED = 2,     // no more output: it failed and the user stopped, or the user quit at a pause
};

// After a write to standard output failed (member data, or the comment when
// it is what the run shows): says why once; the run stops (OUTPUT_STOPPED).
int stop_on_stdout_failure(GlobalState& g);
int flush_output(GlobalState& g, const uint8_t* data, uint32_t size);
// The disk-full question; OUTPUT_MEMBER_CUT or OUTPUT_STOPPED by the answer.
int ask_on_write_error(GlobalState& g);

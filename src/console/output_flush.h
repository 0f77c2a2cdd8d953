// Output of one chunk of member data: CRC, text conversion, destination,
// and the disk-full question.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int flush_output(GlobalState& g, const uint8_t* data, uint32_t size);
int ask_on_write_error(GlobalState& g);

// Closing an output file: time stamp through the open handle, then attributes.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

void finish_member_file(GlobalState& g);
int set_dos_attributes(GlobalState& g, const char* path, uint8_t attributes);

// The blocks of an extra field that the program reads: the Zip64 block,
// which replaces the 32-bit sizes and offset that are all ones, and the
// time-stamp blocks.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

void apply_zip64_field(GlobalState& g, const uint8_t* data, uint32_t length);
int scan_timestamps(const uint8_t* data, uint32_t length, uint32_t dos_time, EntryTimes* times);

// Readers of the central and local headers, their variable-length fields,
// the Zip64 extra block and the time-stamp blocks of extra fields.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int read_central_header(GlobalState& g);
int read_local_header(GlobalState& g);
int read_field(GlobalState& g, uint32_t length, int mode);
void apply_zip64_field(GlobalState& g, const uint8_t* data, uint32_t length);
int scan_timestamps(const uint8_t* data, uint32_t length, uint32_t dos_time, EntryTimes* times);

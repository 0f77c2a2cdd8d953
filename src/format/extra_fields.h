// The blocks of an extra field that the program reads: the Zip64 block,
// which replaces the 32-bit sizes and offset that are all ones, and the
// time-stamp blocks.
#pragma once
#include <stdint.h>

#include "core/global_state.h"
#include "format/zip_layout.h"

// Into the header records; true when it replaced the compressed size (the
// caller then counts the member's compressed data left by it).
bool apply_zip64_field(HeaderRecords& h, const uint8_t* data, uint32_t length);
// The Unix times of the time-stamp blocks into `times`; returns the
// TIME_... bits of the times found.
int scan_timestamps(const uint8_t* data, uint32_t length, uint32_t dos_time, EntryTimes* times);

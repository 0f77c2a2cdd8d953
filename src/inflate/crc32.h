// The CRC-32 of the ZIP format: table built at run time, running value
// starting at 0 with pre- and post-complement inside the update.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/global_state.h"

class DosServices;

// Builds the table into the decoder's record (crc_table, crc_folding) unless
// it holds one already, and returns it; null when there is no memory (the
// next call tries again).
const uint32_t* crc32_table(InflateState& inf, DosServices* dos);
// The running value over `length` more bytes, by the record's table and,
// where the processor has it, by folding.
uint32_t crc32_update(const InflateState& inf, uint32_t crc_in, const uint8_t* buffer, size_t length);
void release_crc32_table(InflateState& inf, DosServices* dos);

// The two ways crc32_update can go, callable on their own so that tests and
// the benchmark can hold them against each other. Both take and return the
// same running value as crc32_update; without a table (null) they still
// give the right value, bit by bit.
uint32_t crc32_update_portable(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length);
// Carry-less multiplication folding; only when crc32_hardware_available().
uint32_t crc32_update_hardware(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length);
// The same with two blocks per multiplication; only when
// crc32_wide_available().
uint32_t crc32_update_wide(const uint32_t* table, uint32_t crc_in, const uint8_t* buffer, size_t length);
// Ask the processor each time: not for a loop.
bool crc32_hardware_available();
bool crc32_wide_available();
// Lets tests and the benchmark keep crc32_update on the portable way (after
// the table is built, which decides it anew).
void crc32_allow_hardware(InflateState& inf, bool allow);

// The CRC-32 of the ZIP format: table built at run time, running value
// starting at 0 with pre- and post-complement inside the update.
#pragma once
#include <stddef.h>
#include <stdint.h>

class DosServices;

const uint32_t* crc32_table(DosServices* dos);
uint32_t crc32_update(uint32_t crc_in, const uint8_t* buffer, size_t length);
void release_crc32_table(DosServices* dos);

// The two ways crc32_update can go, callable on their own so that tests and
// the benchmark can hold them against each other. Both take and return the
// same running value as crc32_update and need the table built.
uint32_t crc32_update_portable(uint32_t crc_in, const uint8_t* buffer, size_t length);
// Carry-less multiplication folding; only when crc32_hardware_available().
uint32_t crc32_update_hardware(uint32_t crc_in, const uint8_t* buffer, size_t length);
bool crc32_hardware_available();
// Lets tests and the benchmark keep crc32_update on the portable way.
void crc32_allow_hardware(bool allow);

// The CRC-32 of the ZIP format: table built at run time, running value
// starting at 0 with pre- and post-complement inside the update.
#pragma once
#include <stddef.h>
#include <stdint.h>

class DosServices;

const uint32_t* crc32_table(DosServices* dos);
uint32_t crc32_update(uint32_t crc_in, const uint8_t* buffer, size_t length);
void release_crc32_table(DosServices* dos);

/*
 * Packs calendar fields into the 32-bit DOS value and unpacks them again; an odd second such as 59
 * returns as 58.
 */
#include "format/dos_time.h"

uint32_t pack_dos_time(const CalendarTime& t) {
    return ((uint32_t)((t.year - 1980) & 0x7F) << 25) | ((uint32_t)(t.month & 0x0F) << 21) |
           ((uint32_t)(t.day & 0x1F) << 16) | ((uint32_t)(t.hour & 0x1F) << 11) |
           ((uint32_t)(t.minute & 0x3F) << 5) | (uint32_t)((t.second / 2) & 0x1F);
}

CalendarTime unpack_dos_time(uint32_t dos_time) {
    CalendarTime t;
    // The shift leaves just the seven year bits, so no mask is needed.
    t.year = 1980 + (int)(dos_time >> 25);
    t.month = (int)((dos_time >> 21) & 0x0F);
    t.day = (int)((dos_time >> 16) & 0x1F);
    t.hour = (int)((dos_time >> 11) & 0x1F);
    t.minute = (int)((dos_time >> 5) & 0x3F);
    t.second = 2 * (int)(dos_time & 0x1F);
    return t;
}

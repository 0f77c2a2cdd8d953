// DOS date and time: one 32-bit value, the date in the high 16 bits (years
// since 1980 in 7 bits, month in 4, day in 5) and the time in the low 16
// (hour in 5, minute in 6, seconds halved in 5), read as local time. Pure
// arithmetic: the conversions to and from calendar seconds belong to the
// platform (and to the packer's C library).
#pragma once
#include <stdint.h>

#include "platform/dos_services.h"  // CalendarTime

const uint32_t DOS_TIME_EARLIEST = 0x00210000u;  // 1980-01-01 00:00:00
const uint32_t DOS_TIME_LATEST = 0xFF9FBF7Du;    // 2107-12-31 23:59:58
// 18 January 2038, from which on calendar times come close to the end of a
// signed 32-bit count.
const uint32_t DOS_TIME_2038 = 0x74320000u;

// Each field cut to its width, the seconds halved (rounded down); a year
// before 1980 or after 2107 wraps. Callers range the time first.
uint32_t pack_dos_time(const CalendarTime& t);

// The fields as they stand, unchecked: a month of 0 or 13 to 15, a day of 0,
// an hour above 23 or a minute above 59 come out as they are.
CalendarTime unpack_dos_time(uint32_t dos_time);

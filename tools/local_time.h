// DOS date and time words in local time, the form every ZIP header carries,
// and the Unix times of the extended time-stamp block. The words are packed
// and unpacked as the stub does it (format/dos_time.h); the moments they
// stand for come from the C library's local time, which honours TZ.
#pragma once
#include <stdint.h>

#include "format/dos_time.h"

namespace pack {

// The DOS date/time word of a Unix time in the local time zone (TZ). Odd
// seconds are raised to the next even one, as the stub does when it compares
// or restores times; times before 1980 give 1980-01-01 00:00:00 and times
// after 2107 the last DOS time stamp.
uint32_t dos_time_from_unix(int64_t unix_time);

// The same, but an odd second is lowered to the even one before it: a DOS
// time that is never later than the moment.
uint32_t dos_time_at_or_before(int64_t unix_time);

// The Unix time of a DOS date/time word read as local time. False when the
// word holds no valid date or the time does not fit the extended time stamp.
bool unix_from_dos_time(uint32_t dos_time, uint32_t& unix_time);

// True when the time can be written into the 32-bit extended time stamp so
// that every reader takes it as the same moment.
bool fits_extended_timestamp(int64_t unix_time);

}  // namespace pack

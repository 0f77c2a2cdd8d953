// DOS date and time words in local time, the form every ZIP header carries,
// and the Unix times of the extended time-stamp block.
#pragma once
#include <stdint.h>

namespace pack {

// 1980-01-01 00:00:00, the earliest DOS time stamp.
constexpr uint32_t DOS_TIME_EPOCH = 0x00210000;

// The DOS date/time word of a Unix time in the local time zone (TZ). Odd
// seconds are raised to the next even one, as the stub does when it compares
// or restores times; times before 1980 give 1980-01-01 00:00:00 and times
// after 2107 the last DOS time stamp.
uint32_t dos_time_from_unix(int64_t unix_time);

// The Unix time of a DOS date/time word read as local time. False when the
// word holds no valid date or the time does not fit the extended time stamp.
bool unix_from_dos_time(uint32_t dos_time, uint32_t& unix_time);

// True when the time can be written into the 32-bit extended time stamp so
// that every reader takes it as the same moment.
bool fits_extended_timestamp(int64_t unix_time);

}  // namespace pack

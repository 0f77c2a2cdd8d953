// DOS date/time words from and to Unix times, through the C library's local
// time conversion (which honours TZ).
#include "local_time.h"

#include <time.h>

namespace pack {

uint32_t dos_time_from_unix(int64_t unix_time) {
    if (unix_time & 1) unix_time += 1;
    time_t when = static_cast<time_t>(unix_time);
    if (static_cast<int64_t>(when) != unix_time) return unix_time < 0 ? DOS_TIME_EARLIEST : DOS_TIME_LATEST;
    struct tm t {};
    if (localtime_r(&when, &t) == nullptr) return unix_time < 0 ? DOS_TIME_EARLIEST : DOS_TIME_LATEST;
    if (t.tm_year < 80) return DOS_TIME_EARLIEST;
    if (t.tm_year > 80 + 127) return DOS_TIME_LATEST;
    // A leap second (tm_sec 60) has no DOS form.
    if (t.tm_sec > 59) t.tm_sec = 59;
    return pack_dos_time({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
}

uint32_t dos_time_at_or_before(int64_t unix_time) { return dos_time_from_unix(unix_time & ~int64_t{1}); }

bool unix_from_dos_time(uint32_t dos_time, uint32_t& unix_time) {
    const CalendarTime c = unpack_dos_time(dos_time);
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.hour > 23 || c.minute > 59 || c.second > 59) return false;
    struct tm t {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1) || !fits_extended_timestamp(static_cast<int64_t>(when))) return false;
    unix_time = static_cast<uint32_t>(when);
    return true;
}

bool fits_extended_timestamp(int64_t unix_time) {
    // Readers take the field as signed: a time with the top bit set counts
    // as one before 1970, except (for the stub) when the DOS date is past
    // January 2038, which is exactly when such a time is meant.
    return unix_time >= 0 && unix_time <= 0xFFFFFFFFll;
}

}  // namespace pack

// DOS date/time words from and to Unix times, through the C library's local
// time conversion (which honours TZ).
#include "dos_time.h"

#include <time.h>

namespace pack {

namespace {

constexpr uint32_t DOS_TIME_LAST = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

uint32_t pack_fields(const struct tm& t) {
    return (static_cast<uint32_t>(t.tm_year - 80) << 25) | (static_cast<uint32_t>(t.tm_mon + 1) << 21) |
           (static_cast<uint32_t>(t.tm_mday) << 16) | (static_cast<uint32_t>(t.tm_hour) << 11) |
           (static_cast<uint32_t>(t.tm_min) << 5) | (static_cast<uint32_t>(t.tm_sec) >> 1);
}

}  // namespace

uint32_t dos_time_from_unix(int64_t unix_time) {
    if (unix_time & 1) unix_time += 1;
    time_t when = static_cast<time_t>(unix_time);
    if (static_cast<int64_t>(when) != unix_time) return unix_time < 0 ? DOS_TIME_EPOCH : DOS_TIME_LAST;
    struct tm t {};
    if (localtime_r(&when, &t) == nullptr) return unix_time < 0 ? DOS_TIME_EPOCH : DOS_TIME_LAST;
    if (t.tm_year < 80) return DOS_TIME_EPOCH;
    if (t.tm_year > 80 + 127) return DOS_TIME_LAST;
    // A leap second (tm_sec 60) has no DOS form.
    if (t.tm_sec > 59) t.tm_sec = 59;
    return pack_fields(t);
}

bool unix_from_dos_time(uint32_t dos_time, uint32_t& unix_time) {
    struct tm t {};
    t.tm_year = static_cast<int>(dos_time >> 25) + 80;
    t.tm_mon = static_cast<int>((dos_time >> 21) & 0x0F) - 1;
    t.tm_mday = static_cast<int>((dos_time >> 16) & 0x1F);
    t.tm_hour = static_cast<int>((dos_time >> 11) & 0x1F);
    t.tm_min = static_cast<int>((dos_time >> 5) & 0x3F);
    t.tm_sec = static_cast<int>(dos_time & 0x1F) * 2;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
        return false;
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

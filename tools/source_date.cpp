// The variable parsed, and the times clamped.
#include "source_date.h"

#include <stdlib.h>

#include "local_time.h"
#include "pack_error.h"

namespace pack {

bool source_date_from_environment(int64_t& epoch) {
    const char* v = getenv("SOURCE_DATE_EPOCH");
    if (v == nullptr || *v == '\0') return false;
    int64_t n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9' || n > (INT64_MAX - 9) / 10)
            throw PackError(std::string("SOURCE_DATE_EPOCH is not a number of seconds since 1970: ") + v);
        n = n * 10 + (*p - '0');
    }
    epoch = n;
    return true;
}

void clamp_times(MemberList& members, int64_t epoch) {
    uint32_t latest_dos = dos_time_at_or_before(epoch);
    for (Member& m : members) {
        // Without a Unix time (a time the extended time stamp cannot hold),
        // the DOS time tells: its words sort as the moments they stand for.
        bool later = m.has_unix_time ? static_cast<int64_t>(m.unix_mtime) >= epoch : m.dos_time > latest_dos;
        if (!later) continue;
        m.dos_time = latest_dos;
        m.has_unix_time = fits_extended_timestamp(epoch);
        m.unix_mtime = m.has_unix_time ? static_cast<uint32_t>(epoch) : 0;
    }
}

}  // namespace pack

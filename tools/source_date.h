// SOURCE_DATE_EPOCH, as reproducible builds define it: a moment in seconds
// since 1970 after which no time in the output lies, so that two builds of
// one tree give the same bytes however new their files are.
#pragma once
#include <stdint.h>

#include <string>

#include "member.h"

namespace pack {

// Reads the variable: false when it is unset or empty. A value that is not
// a whole number of seconds is refused (PackError).
bool source_date_from_environment(int64_t& epoch);

// Every member time at or after `epoch` becomes `epoch`; its DOS time is
// the one at or before it, never after it.
void clamp_times(MemberList& members, int64_t epoch);

}  // namespace pack

// Member names: what the stub can take, the UTF-8 flag for other readers,
// and the one order in which members are written.
#pragma once
#include <stdint.h>

#include <string>

#include "member.h"

namespace pack {

// Refuses a name the stub could not extract under that name: empty, holding
// a NUL byte, or longer than the stub's 511 bytes.
void check_member_name(const std::string& name, const std::string& origin);

// FLAG_UTF8_NAME for a name that has bytes above 0x7F and is valid UTF-8,
// else 0. The stub reads the bytes as they are either way; the flag tells
// other readers how to show them.
uint16_t utf8_flag_for(const std::string& name);

// Sorts the members into tree order (a folder's entry, then its contents,
// then the folder's next sibling), byte by byte within one level, and
// refuses two members that would extract to the same path.
void sort_members(MemberList& members);

}  // namespace pack

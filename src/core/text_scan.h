// Lengths of texts and the search for a character's last place, in the
// stub's own code: each C library function the dynamic stub imports costs
// its symbol, name, version, relocation and address slot in front of every
// archive, and none of these runs long enough to gain by the library's.
#pragma once
#include <stddef.h>

// The characters in front of the NUL.
size_t text_length(const char* s);
// The same, but never more than `most`: the characters looked at stop there.
size_t text_length_within(const char* s, size_t most);
// Where `c` stands last in `s`, or nullptr when it is not there.
const char* last_place_of(const char* s, char c);
inline char* last_place_of(char* s, char c) { return const_cast<char*>(last_place_of((const char*)s, c)); }

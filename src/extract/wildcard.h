// Matching of member names against the command line's patterns.
#pragma once

enum : int { MATCH_NO = 0, MATCH_YES = 1, MATCH_ABORT = 2 };

bool match_pattern(const char* name, const char* pattern, bool ignore_case);
int match_recursive(const char* pattern, const char* string, bool ignore_case);

// The number formatter of messages, with its four rotating buffers (so that
// one message can show four numbers).
#pragma once
#include <stdint.h>

struct GlobalState;

// Prints `value` with the format "%" prefix "l" conversion (conversion "d"
// when null) into the next of the four buffers and returns it.
const char* format_number(GlobalState& g, int32_t value, const char* prefix, const char* conversion);

// The number formatter of messages, with its four rotating buffers (so that
// one message can show four numbers).
#pragma once
#include <stdint.h>

struct ConsoleState;

// Prints `value` with the format "%" prefix "l" conversion (conversion "d"
// when null) into the next of the four buffers and returns it.
const char* format_number(ConsoleState& console, int32_t value, const char* prefix, const char* conversion);

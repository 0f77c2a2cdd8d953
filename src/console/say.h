// Formatting a message into the window's scratch area and handing it to the
// message sink; names for messages filtered into the window's upper half.
#pragma once
#include "core/global_state.h"

int say(ConsoleState& console, int flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The member name (or any name) filtered into the first display area.
const char* shown_name(ConsoleState& console, const char* name);
// A second name for the same message, filtered into the second area.
const char* shown_name2(ConsoleState& console, const char* name);

// The console message routine with its "--More--" pager, the pause routine,
// and the display filter through which every member name is shown.
#pragma once
#include "core/global_state.h"

int console_message(GlobalState& g, const char* text, int length, int flags);
int pager_prompt(GlobalState& g, const char* prompt, int mode);
// Printable form of `name` in `buffer` of `size` bytes (0: no limit).
char* filter_name_for_display(const char* name, char* buffer, int size);

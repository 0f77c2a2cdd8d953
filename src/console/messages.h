// The console message routine with its "--More--" pager, the pause routine,
// and the display filter through which every member name is shown.
#pragma once
#include "core/global_state.h"

// What the message sink returns.
enum : int {
    MESSAGE_SHOWN = 0,
    MESSAGE_WRITE_FAILED = 1,  // a write came up short
    MESSAGE_QUIT = 2,          // the user quit at a pause: this and every later text is dropped
};
// What the pause routine returns instead of the key: "q" or "Q".
enum : int { PAGER_QUIT = -1 };

int console_message(GlobalState& g, const char* text, int length, int flags);
// Shows the prompt and waits for a key, which it returns; PAGER_QUIT when
// the key was a "q", which it keeps in the state for the run to see.
int pager_prompt(GlobalState& g, const char* prompt, int mode);
// Whether the user quit at a pause: the run ends, with status 0.
inline bool console_quit(const GlobalState& g) { return g.pager_quit != 0; }
// Printable form of `name` in `buffer` of `size` bytes (0: no limit).
char* filter_name_for_display(const char* name, char* buffer, int size);

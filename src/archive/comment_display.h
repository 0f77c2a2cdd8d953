// Showing the archive comment on the console.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// Shows `length` comment bytes that follow in the input (none: nothing is
// shown); RC_OK (also when the user quit at a pause: the rest is not shown),
// RC_EARLY_EOF when the input ends first, or RC_DISK_FULL when standard
// output failed where that ends the run (said already). The text is
// collected in `window`, a scratch area of WINDOW_SIZE bytes (the decoder's
// window, idle while the comment is shown), the bytes read in the run's
// conversion buffer.
int show_archive_comment(OutputState& out, ConsoleState& console, InputState& in, const Options& opt,
                         const RunResources& run, uint8_t* window, DosServices* dos, uint32_t length);

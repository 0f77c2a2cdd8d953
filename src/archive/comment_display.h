// Showing the archive comment on the console (the comment mode of read_field).
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// Shows `length` comment bytes that follow in the input; RC_OK (also when
// the user quit at a pause: the rest is not shown), RC_EARLY_EOF when the
// input ends first, or RC_DISK_FULL when standard output failed where that
// ends the run (said already).
int show_archive_comment(GlobalState& g, uint32_t length);

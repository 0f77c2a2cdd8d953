// Building the path of a member under the extraction root, creating missing
// directories, and the drive of volume labels.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// PATH_TAKE with no text gives the path up without copying it.
uint32_t build_path(GlobalState& g, char* text, int request);

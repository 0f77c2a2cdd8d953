// Building the path of a member under the extraction root, creating missing
// directories, and the drive of volume labels.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// CHECKDIR_TAKE_PATH with no text gives the path up without copying it.
uint32_t checkdir(GlobalState& g, char* text, int request);

// Building the path of a member under the extraction root, creating missing
// directories, and the drive of volume labels.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// PATH_TAKE with no text gives the path up without copying it.
uint32_t build_path(GlobalState& g, char* text, int request);
// The extraction root, made when missing unless `may_create_dirs` is false
// (freshening makes no directory).
uint32_t set_extraction_root(GlobalState& g, const char* dir, bool may_create_dirs);

// The walk over the central directory in entry blocks, with selection by patterns,
// unmatched-pattern reports and the test summary.
#pragma once
#include "core/global_state.h"

int walk_central_directory(GlobalState& g);

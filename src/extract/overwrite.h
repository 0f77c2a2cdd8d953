// Comparison with an existing file and the replace question.
#pragma once
#include "core/global_state.h"

int compare_with_existing(GlobalState& g, const char* name);
// OVERWRITE_EXTRACT, OVERWRITE_SKIP or OVERWRITE_RENAME; may raise run_status.
int decide_overwrite(GlobalState& g, bool new_name_given, int& run_status);

// Output file preparation: name mapping, overwrite decision, creation.
#pragma once
#include "core/global_state.h"

int prepare_member_file(GlobalState& g, int& run_status);

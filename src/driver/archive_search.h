// Opening the archive, finding its end-of-central-directory record behind
// the program's own code, and handing its central directory to the walk.
#pragma once
#include "core/global_state.h"

int open_and_walk_archive(GlobalState& g);

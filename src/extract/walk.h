// The walk over the central directory in entry blocks, with selection by patterns,
// unmatched-pattern reports and the test summary.
#pragma once
#include "core/global_state.h"

int walk_central_directory(const Options& opt, ConsoleState& console, const RunResources& run, InputState& in,
                           const ArchiveEnd& archive, HeaderRecords& headers, WalkState& walk, DecisionState& decisions,
                           InflateState& inf, OutputState& out, PathState& paths, DosServices* dos);

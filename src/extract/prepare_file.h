// Output file preparation: name mapping, overwrite decision, creation.
#pragma once
#include "core/global_state.h"

// Writes the header records' name buffer: the name loses a leading "/", and
// is mapped in place (and renamed at the question).
int prepare_member_file(PathState& paths, HeaderRecords& headers, const WalkState& walk, const Options& opt,
                        DecisionState& decisions, const RunResources& run, OutputState& out, ConsoleState& console,
                        DosServices* dos, int& run_status);

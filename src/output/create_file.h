// Creation of the output file of a member under its mapped path.
#pragma once
#include "core/global_state.h"

// Creates the file for the member under the name in the name buffer
// (decisions: whether the admission found no file there). 0, or 1 after
// reporting why it could not be created.
int create_member_file(OutputState& out, const HeaderRecords& headers, const DecisionState& decisions,
                       ConsoleState& console, DosServices* dos);

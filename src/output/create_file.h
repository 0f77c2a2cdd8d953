// Creation of the output file of a member under its mapped path.
#pragma once
#include "core/global_state.h"

enum : int { CREATE_EXISTS = 2 };

// Creates the file for the member under the name in the name buffer
// (decisions: whether the admission found no file there, and what it found
// when it asked). 0, or 1 after reporting why it could not be created; or
// CREATE_EXISTS, with nothing said, when nothing was asked (target_known
// with no file, target_missing clear) and something stands there after all.
int create_member_file(OutputState& out, const HeaderRecords& headers, const DecisionState& decisions,
                       ConsoleState& console, DosServices* dos);

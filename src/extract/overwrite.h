// Comparison with an existing file and the replace question.
#pragma once
#include "core/global_state.h"

int compare_with_existing(DecisionState& decisions, const HeaderRecords& headers, const RunResources& run,
                          DosServices* dos, const char* name);
// OVERWRITE_EXTRACT, OVERWRITE_SKIP or OVERWRITE_RENAME; may raise run_status.
// A rename puts the typed name into the name buffer of the header records.
int decide_overwrite(DecisionState& decisions, HeaderRecords& headers, const RunResources& run, const Options& opt,
                     ConsoleState& console, DosServices* dos, bool new_name_given, int& run_status);
// The replace policy the run starts with, from -n and -o; a question may change it.
inline void choose_replace_policy(DecisionState& decisions, const Options& opt) {
    if (opt.never_replace)
        decisions.replace_policy = REPLACE_NONE;
    else if (opt.always_replace)
        decisions.replace_policy = REPLACE_ALL;
    else
        decisions.replace_policy = REPLACE_ASK;
}

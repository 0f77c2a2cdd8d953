// Admission of a selected member into the current slot, and the conversion of
// DOS time stamps to calendar time.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// Fills the entry's slot from the central header just read; 1 when admitted.
int admit_entry(EntryInfo& entry, const HeaderRecords& headers, const Options& opt, DecisionState& decisions,
                ConsoleState& console, DosServices* dos);
uint32_t dos_time_to_calendar(DosServices* dos, uint32_t dos_date_time);

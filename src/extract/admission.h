// Admission of a selected member into the current slot, and the conversion of
// DOS time stamps to calendar time.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int admit_entry(GlobalState& g);
uint32_t dos_time_to_calendar(DosServices* dos, uint32_t dos_date_time);

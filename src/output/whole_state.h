// The way from a record to the run's whole state, for the calls into the
// console, input and format layers whose functions still take GlobalState&.
// Every record that the output and archive functions are handed is a part
// of the run's one GlobalState (the driver's, or a test's), so the cast
// reaches the state the record belongs to. Used for nothing but those calls
// (and the one write noted in stop_on_stdout_failure): each goes once the
// function called takes its own records, with the record passed directly.
#pragma once
#include "core/global_state.h"

template <class Record>
inline GlobalState& whole_state(Record& record) {
    return static_cast<GlobalState&>(record);
}

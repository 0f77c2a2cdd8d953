// Output of one chunk of member data: CRC, text conversion, destination,
// and the disk-full question.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// What flush_output returns. Once a member's output failed, write_failure
// holds what the user chose.
enum : int {
    OUTPUT_OK = 0,
    OUTPUT_MEMBER_CUT = 1,  // the member's output failed; the user goes on with the next member
    OUTPUT_STOPPED = 2,     // no more output: it failed and the user stopped, or the user quit at a pause
};

// After a write to standard output failed (member data, or the comment when
// it is what the run shows): says why once; the run stops (OUTPUT_STOPPED).
int stop_on_stdout_failure(OutputState& out, ConsoleState& console, DosServices* dos);
// One chunk of the current member's data: the CRC (the decoder's table), the
// conversion of text members in the run's conversion buffer, the name for
// the disk-full question, and `entry`, the walk's entry for the member (none:
// no conversion).
int flush_output(OutputState& out, const InflateState& inf, const Options& opt, const RunResources& run,
                 const HeaderRecords& headers, const EntryInfo* entry, ConsoleState& console, DosServices* dos,
                 const uint8_t* data, uint32_t size);
// The disk-full question; OUTPUT_MEMBER_CUT or OUTPUT_STOPPED by the answer.
int ask_on_write_error(OutputState& out, const HeaderRecords& headers, ConsoleState& console, DosServices* dos);
// A member's output begins: no failure, the CRC from its start, and
// standard output as the destination when the run writes there.
void begin_member_output(OutputState& out, bool to_stdout);

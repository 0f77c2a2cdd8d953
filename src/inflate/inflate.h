// The Deflate decoder: block loop, stored, fixed and dynamic blocks, through
// the 32 KB window into a sink.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// The decoder's paths, for tests to force each in turn: the fast paths
// must be indistinguishable from the step-by-step path, which stays the
// reference. A run leaves the choice automatic: the fast paths wherever
// they apply.
enum : int32_t {
    INFLATE_PATH_AUTOMATIC = 0,
    INFLATE_PATH_STEP_BY_STEP = 1,  // the fast paths never taken
    INFLATE_PATH_FAST = 2,          // the fast loop and the other fast paths
};

// What the byte source gives instead of a byte.
enum : int {
    BYTE_SOURCE_END = -1,     // the end of the data
    BYTE_SOURCE_FAILED = -2,  // the data cannot be read: decoding stops at once
};

// What inflate returns. Its own results, never a run status: the caller
// turns them into the member's result.
enum : int {
    INFLATE_OK = 0,
    INFLATE_BAD_DATA = 1,       // the data break the format, or end too early
    INFLATE_BAD_CODE = 2,       // a reserved block type, or code lengths that oversubscribe
    INFLATE_NO_MEMORY = 3,      // a table could not be allocated
    INFLATE_SINK_STOPPED = 4,   // the sink refused a window: it knows why
    INFLATE_SOURCE_FAILED = 5,  // the byte source failed: it knows why
};

// What the decoder reads and where its output goes, declared here so that
// it knows neither the archive input nor the output nor the console: each
// function gets `context` back, which means nothing to the decoder.
// Compressed bytes come from the byte source's buffer, input_next and
// input_left of the InputState handed to inflate (the decoder consumes
// them and touches nothing else there); `refill` gives the next byte when
// that runs dry, or one of the BYTE_SOURCE_ values. Each full window, and
// the last part of one, goes to `flush`; a result other than 0 stops the
// decoding with INFLATE_SINK_STOPPED. `note` gets a text to show that says
// why a code is refused, just before the decoding stops with
// INFLATE_BAD_DATA for it.
struct InflateStreams {
    void* context;
    int (*refill)(void* context);
    int (*flush)(void* context, const uint8_t* data, uint32_t size);
    void (*note)(void* context, const char* text, int length);
};

int inflate(InflateState& inf, InputState& source, DosServices* dos, const InflateStreams& io);
void free_fixed_tables(InflateState& inf, DosServices* dos);

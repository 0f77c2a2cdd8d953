// The Deflate decoder: block loop, stored, fixed and dynamic blocks, through
// the 32 KB window into a sink.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// What the decoder reads and where its output goes, declared here so that
// it knows neither the archive input nor the output. Compressed bytes come
// from the buffer that the state holds (input_next, input_left); `refill`
// gives the next byte when that runs dry (-1 at the end of the data). Each
// full window, and the last part of one, goes to `flush`, whose result other
// than 0 stops the decoding and is handed back.
struct InflateStreams {
    int (*refill)(GlobalState& g);
    int (*flush)(GlobalState& g, const uint8_t* data, uint32_t size);
};

int inflate(GlobalState& g, const InflateStreams& io);
void free_fixed_tables(GlobalState& g);

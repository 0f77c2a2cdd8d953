// Readers of the central and local headers and of their variable-length
// fields, through the archive input.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

int read_central_header(GlobalState& g);
int read_local_header(GlobalState& g);
int read_field(GlobalState& g, uint32_t length, int mode);
// Puts the current member's name as the central directory holds it back into
// the name buffer (read from where the walk found it, shaped as it was then);
// the input stays where it stood. RC_OK, or RC_EARLY_EOF when it cannot be
// read.
int read_central_name_again(GlobalState& g);

// Where the blocks of the lookup tables come from: blocks that earlier codes
// gave back, kept by width, or the system.
#pragma once

#include "core/records.h"

class DosServices;

// A block for a table of 2^width entries, behind the header entry that
// notes the width and links the next table of the code (none yet): the
// narrowest kept block that is wide enough, or a new one from the system
// (always one, with `kept` null); null when there is no memory.
HuffEntry* take_table_block(DosServices* dos, KeptTables* kept, int width);

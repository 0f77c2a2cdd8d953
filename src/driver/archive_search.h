// Opening the archive, finding its end-of-central-directory record behind
// the program's own code, and handing its central directory to the walk.
#pragma once
#include "core/global_state.h"

int open_and_walk_archive(GlobalState& g);
// The run configuration that the packer puts in front of the first local
// header (format/run_block.h), read without a word before anything is
// shown: the block without its trailer, allocated, and its length; nullptr
// when the file has none.
uint8_t* read_run_block(GlobalState& g, int32_t& length);

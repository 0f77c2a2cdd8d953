// The run over the archive appended to the program's own executable.
#pragma once
#include "core/global_state.h"

int run_program(GlobalState& g, int argc, char** argv);
int extract_own_archive(GlobalState& g);
void release_buffers(GlobalState& g);

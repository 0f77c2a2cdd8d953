// Start-up initialisation of the state, the option table, the split of the
// trailing arguments into patterns, and the banner and usage text.
#pragma once
#include "core/global_state.h"

GlobalState* init_state(GlobalState& g, DosServices* dos);
int parse_options(GlobalState& g, int& argc, char**& argv);
int split_arguments(GlobalState& g, int argc, char** argv);
int show_usage(GlobalState& g, int error);

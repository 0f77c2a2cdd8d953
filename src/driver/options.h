// Start-up initialisation of the state, the option table, the split of the
// trailing arguments into patterns, and the banner and usage text.
#pragma once
#include "core/global_state.h"

GlobalState* init_state(GlobalState& g, DosServices* dos);
int parse_options(GlobalState& g, int& argc, char**& argv);
int split_arguments(GlobalState& g, int argc, char** argv);
// An installer's extraction: every member into `folder`, replacing without
// a question, with no banner and no line per member.
void set_installer_options(Options& opt, char* folder);
int show_usage(GlobalState& g, int error);

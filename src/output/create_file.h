// Creation of the output file of a member under its mapped path.
#pragma once
#include "core/global_state.h"

int create_member_file(GlobalState& g);

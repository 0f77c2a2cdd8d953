// Running a packed installer: the members extracted quietly into a folder
// of the run's own, the configured program run there, the folder removed.
#pragma once
#include "core/global_state.h"

// What run_installer returns for a file that holds no run configuration:
// the command line is then taken as usual.
enum : int { NOT_AN_INSTALLER = -1 };

// Started with no argument, or with "--" first (the user's arguments for
// the program follow it): the installer's run, and its status, which is
// the program's once it ran.
int run_installer(GlobalState& g, int argc, char** argv);

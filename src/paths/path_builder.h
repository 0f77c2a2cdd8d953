// Building the path of a member under the extraction root, creating missing
// directories, and the drive of volume labels.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// PATH_TAKE with no text gives the path up without copying it.
// The member's name (for messages and the room the path needs) and its entry
// (a volume label?) are read only; SET_ROOT and FREE_ROOT use neither.
uint32_t build_path(PathState& paths, const HeaderRecords& headers, const WalkState& walk, const Options& opt,
                    ConsoleState& console, DosServices* dos, char* text, int request);
// Whether missing directories (the extraction root among them) are made:
// freshening makes none.
inline void allow_new_directories(PathState& paths, bool allow) { paths.may_create_dirs = allow ? 1 : 0; }
// Whether `component` is a character device where it is to go: added to the
// path built so far. Nothing is asked in a directory that this run made. The
// answer stands (status_asked) for the next PATH_ADD_DIR or PATH_ADD_NAME,
// which then asks nothing more; whoever changes the text first clears it.
bool component_is_device(PathState& paths, DosServices* dos, const char* component);

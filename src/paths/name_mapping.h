// Mapping of member names to DOS paths, and the character-set table for names.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

// Maps the name in the header records' name buffer in place: the buffer gets
// the path the member is written to (a directory member's path, a label).
uint32_t map_member_name(PathState& paths, HeaderRecords& headers, const WalkState& walk, const Options& opt,
                         const DecisionState& decisions, ConsoleState& console, DosServices* dos, bool typed_name);
void shorten_to_8_3(char* component, char* last_dot);
// Puts "_" in front of a component that is a character device where it is
// to go (true then); the buffer must hold one character more than it does.
bool avoid_device_name(PathState& paths, DosServices* dos, char* component);
void select_name_translation(PathState& paths, DosServices* dos);

// The built-in table for bytes 0x80..0xFF of member names (entry b - 0x80);
// name_charset_table starts as this table.
extern const uint8_t name_translation_table[128];

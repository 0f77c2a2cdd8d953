// Mapping of member names to DOS paths, and the character-set table for names.
#pragma once
#include <stdint.h>

#include "core/global_state.h"

uint32_t mapname(GlobalState& g, bool typed_name);
void shorten_to_8_3(char* component, char* last_dot);
void avoid_device_name(GlobalState& g, char* component);
void select_name_translation(GlobalState& g);

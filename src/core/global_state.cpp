/*
 * Defines the signal handler's pointer to the run's state; while null, the handler returns at
 * once.
 */
#include "core/global_state.h"

GlobalState* g_signal_state = nullptr;

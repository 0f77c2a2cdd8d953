/*
 * Owns a zero-filled GlobalState, wired to the fake services by init_state.
 */
#include "test_state.h"

#include <stdlib.h>

#include "driver/options.h"

TestState::TestState() : g(*static_cast<GlobalState*>(calloc(1, sizeof(GlobalState)))) {
    init_state(g, &fake);
}

TestState::~TestState() { free(&g); }

// A GlobalState on the heap, wired to a fake service layer, for unit tests.
#pragma once
#include <memory>

#include "core/global_state.h"
#include "fake_services.h"

struct TestState {
    FakeServices fake;
    GlobalState& g;
    TestState();
    ~TestState();
    TestState(const TestState&) = delete;
    TestState& operator=(const TestState&) = delete;
};

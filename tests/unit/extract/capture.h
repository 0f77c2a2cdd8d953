// Messages of the code under test, captured with their flags, for the tests
// of the walk and the admission checks.
#pragma once
#include <string>
#include <vector>

#include "core/global_state.h"
#include "support/test_state.h"

struct Captured {
    int flags;
    std::string text;
};

inline std::vector<Captured>& captured() {
    static std::vector<Captured> messages;
    return messages;
}

inline int capture_sink(ConsoleState&, const char* text, int length, int flags) {
    captured().push_back({flags, std::string(text, (size_t)length)});
    return 0;
}

// Everything captured, in order, as one text.
inline std::string all_text() {
    std::string s;
    for (const Captured& m : captured()) s += m.text;
    return s;
}

// A state wired to the fake layer whose messages land in captured().
struct CapturingState : TestState {
    CapturingState() {
        if (!g.dos) g.dos = &fake;
        g.message_sink = capture_sink;
        captured().clear();
    }
};

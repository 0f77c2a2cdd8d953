// A state wired to the fake service layer, working in a fresh temporary
// directory (the current directory while a test runs), with every message
// captured with its flags.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/global_state.h"
#include "paths/path_builder.h"
#include "support/run_stub.h"
#include "support/test_state.h"

struct CapturedMessage {
    int flags;
    std::string text;
};

// The static sits in an inline function, so every source file that includes this header shares one
// list. It outlives a test, which is why SetUp empties it.
inline std::vector<CapturedMessage>& captured_messages() {
    static std::vector<CapturedMessage> messages;
    return messages;
}

// Copies by length, so the text needs no terminator and zero bytes inside it are kept.
inline int capture_message(ConsoleState&, const char* text, int length, int flags) {
    captured_messages().push_back({flags, std::string(text, (size_t)length)});
    return 0;
}

class TempDirTest : public ::testing::Test {
protected:
    TestState state;
    GlobalState& g = state.g;
    FakeServices& fake = state.fake;
    TempDir temp;
    std::string previous_cwd;

    void SetUp() override {
        g.dos = &fake;
        g.message_sink = capture_message;
        g.current_entry = &g.entry_block[0];
        g.output_file = NO_HANDLE;
        captured_messages().clear();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // Saved before the chdir below, since TearDown needs it to get back.
        previous_cwd = cwd;
        ASSERT_FALSE(temp.path().empty());
        ASSERT_EQ(chdir(temp.path().c_str()), 0);
    }

    // Moves out of the temporary directory while it still exists: the `temp` member removes it
    // only when the fixture is destroyed, after TearDown.
    void TearDown() override {
        build_path(g, g, g, g, g, g.dos, nullptr, PATH_FREE_ROOT);
        EXPECT_EQ(chdir(previous_cwd.c_str()), 0);
    }

    // Every message, in order, as one text.
    static std::string said() {
        std::string s;
        for (const CapturedMessage& m : captured_messages()) s += m.text;
        return s;
    }

    void set_name(const std::string& name) {
        // Strictly less, because the copy below also takes the terminating zero.
        ASSERT_LT(name.size(), sizeof g.name_buffer);
        memcpy(g.name_buffer, name.c_str(), name.size() + 1);
    }

    // lstat doesn't follow a final symbolic link, so a dangling link counts as existing;
    // is_directory uses stat and judges the link's target.
    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static bool is_directory(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

inline uint32_t outcome(uint32_t result) { return result & MAP_OUTCOME_MASK; }
inline uint32_t status_part(uint32_t result) { return result & MAP_STATUS_MASK; }

// The run driver through the fake layer: buffers, the ".exe" retry, the
// final status, and what start-up installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/signal_handler.h"
#include "driver/run_driver.h"
#include "support/run_stub.h"
#include "support/test_state.h"

namespace {

// Tests compare this with the whole of fake.err, so a second message or one changed space fails
// them.
const char kNoMemory[] = "error:  cannot allocate wexor buffers\n";

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RunDriver, BufferAllocationFailure) {
    // Request 1 fails with nothing allocated yet. Request 2 fails after one has succeeded, so
    // release_buffers meets a half-filled state.
    for (long fail_at : {1L, 2L}) {
        TestState t;
        t.fake.fail_allocation_at = fail_at;
        t.g.program_path = t.g.archive_name = "/nonexistent/wexor";
        EXPECT_EQ(extract_own_archive(t.g), RC_NO_MEMORY) << fail_at;
        EXPECT_EQ(t.fake.err, kNoMemory) << fail_at;
        // The counter includes the refused request, so equality means that nothing was requested
        // after it.
        EXPECT_EQ(t.fake.allocations, fail_at);  // no archive access, no retry
        release_buffers(t.g);
        EXPECT_EQ(t.fake.live_allocations, 0);
        EXPECT_EQ(t.g.input_buffer, nullptr);
        EXPECT_EQ(t.g.conversion_buffer, nullptr);
    }
}

TEST(RunDriver, MissingArchiveIsTriedWithExeAndReported) {
    TempDir dir;
    std::string path = dir / "absent";
    TestState t;
    t.g.program_path = t.g.archive_name = path.c_str();
    EXPECT_EQ(extract_own_archive(t.g), RC_NO_ARCHIVE);
    // Two names are tried, but the message must come once, with the path as given and without
    // ".exe".
    EXPECT_EQ(count(t.fake.err, "wexorsfx:  cannot find myself! [" + path + "]\n"), 1u) << t.fake.err;
    EXPECT_EQ(t.fake.out, "");
    // Both buffers and the ".exe" name were released; the names are back.
    EXPECT_GE(t.fake.allocations, 3);
    EXPECT_EQ(t.fake.live_allocations, 0);
    EXPECT_EQ(t.g.input_buffer, nullptr);
    EXPECT_EQ(t.g.conversion_buffer, nullptr);
    // This compares pointers, not characters. The ".exe" name has been released, so an
    // archive_name still pointing at it would dangle.
    EXPECT_EQ(t.g.archive_name, t.g.program_path);
}

TEST(RunDriver, NoRetryWhenTheExeNameCannotBeAllocated) {
    TempDir dir;
    std::string path = dir / "absent";
    TestState t;
    // Requests 1 and 2 are the two buffers, so the third is the ".exe" name. Failing it must still
    // end in RC_NO_ARCHIVE, not in RC_NO_MEMORY.
    t.fake.fail_allocation_at = 3;
    t.g.program_path = t.g.archive_name = path.c_str();
    EXPECT_EQ(extract_own_archive(t.g), RC_NO_ARCHIVE);
    EXPECT_EQ(count(t.fake.err, "cannot find myself! [" + path + "]"), 1u);
    EXPECT_EQ(t.fake.live_allocations, 0);
}

TEST(RunDriver, PathShownThroughTheDisplayFilter) {
    TestState t;
    // A terminal would take these bytes as a command to set its title. The filter shows a control
    // byte as a caret and the character 0x40 above it: 0x1b becomes "^[" and 0x07 becomes "^G".
    t.g.program_path = t.g.archive_name = "/nonexistent/\x1b]0;x\x07";
    EXPECT_EQ(extract_own_archive(t.g), RC_NO_ARCHIVE);
    EXPECT_NE(t.fake.err.find("[/nonexistent/^[]0;x^G]"), std::string::npos) << t.fake.err;
}

TEST(RunDriver, ReplacePolicyAndTimeZone) {
    // When both replace options are set, never_replace wins, as in the fourth row. A time zone
    // counts as given if "TZ" has text or if the zone is known without it.
    const struct {
        int never, always;
        const char* tz;
        bool zone_known;  // without "TZ", as on Linux
        int policy, tz_given;
    } cases[] = {{0, 0, "", false, REPLACE_ASK, 0},
                 {1, 0, "UTC0", false, REPLACE_NONE, 1},
                 {0, 2, "", false, REPLACE_ALL, 0},
                 {1, 1, "EST5EDT", false, REPLACE_NONE, 1},
                 {0, 0, "", true, REPLACE_ASK, 1}};
    for (const auto& c : cases) {
        TestState t;
        t.g.never_replace = c.never;
        t.g.always_replace = c.always;
        t.fake.tz = c.tz;
        t.fake.zone_known = c.zone_known;
        t.g.program_path = t.g.archive_name = "/nonexistent/wexor";
        // The status is ignored because the archive does not exist. The policy and tz_given must
        // be set even in a run that fails this way.
        extract_own_archive(t.g);
        EXPECT_EQ(t.g.replace_policy, c.policy) << c.never << c.always;
        EXPECT_EQ(t.g.tz_given, c.tz_given) << c.tz;
    }
}

TEST(RunDriver, StartUpInstallsHandlersAndStopsAtCommandLineErrors) {
    const struct {
        std::vector<std::string> args;
        int status;
        bool archive_tried;
    } cases[] = {{{"-h"}, RC_OK, false},
                 {{"-y"}, RC_USAGE, false},
                 {{"-d"}, RC_USAGE, false},
                 {{"a", "-d"}, RC_USAGE, false},
                 {{"-q"}, RC_NO_ARCHIVE, true}};
    for (const auto& c : cases) {
        TestState t;
        std::vector<std::string> strings = {"/nonexistent/wexorsfx"};
        strings.insert(strings.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers are taken only once strings is complete, because a growing vector may move
        // its elements. The closing null is not counted in argc.
        for (auto& s : strings) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        EXPECT_EQ(run_program(t.g, (int)strings.size(), argv.data()), c.status) << c.args[0];
        // A run that stops at the command line requests no memory, so the allocation count tells
        // whether extraction was started.
        EXPECT_EQ(t.fake.allocations > 0, c.archive_tried) << c.args[0];
        EXPECT_STREQ(t.g.program_path, "/nonexistent/wexorsfx");
        EXPECT_EQ(g_signal_state, &t.g);
        for (int which = 0; which < 7; ++which) EXPECT_EQ(t.fake.handlers[which], &fatal_signal_handler);
        // The global points at t, which dies at the end of this round, so it must not outlive it.
        g_signal_state = nullptr;
    }
}

TEST(RunDriver, ReleaseBuffersClearsWhatIsSet) {
    TestState t;
    // The memory comes from the fake so that live_allocations counts it. conversion_buffer is not
    // set, so the release also has to pass over a pointer that holds nothing.
    t.g.input_buffer = (uint8_t*)t.fake.allocate(INPUT_BUFFER_SIZE);
    t.g.extra_field = (uint8_t*)t.fake.allocate(10);
    release_buffers(t.g);
    EXPECT_EQ(t.fake.live_allocations, 0);
    EXPECT_EQ(t.g.input_buffer, nullptr);
    EXPECT_EQ(t.g.extra_field, nullptr);
    release_buffers(t.g);  // a second call finds nothing to release
    EXPECT_EQ(t.fake.live_allocations, 0);
}

// The fatal-signal handler through the fake layer: which signals report,
// where the report goes, and the exit status.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include "console/signal_handler.h"
#include "platform/dos_services.h"
#include "support/run_stub.h"
#include "support/test_state.h"

namespace {

// `fatal_signal_handler` receives just a signal number, so it finds its state through the global
// `g_signal_state`. The destructor clears that pointer before the state goes away. Two of these
// must not be alive at once, as the second would take over the pointer.
struct Handler : TestState {
    Handler() { g_signal_state = &g; }
    ~Handler() { g_signal_state = nullptr; }
    // Gives the exit status when the handler ends the process, or -1 when it comes back, as it
    // does for `SIGNAL_QUIT` and `SIGNAL_HANGUP`.
    int raise(int which) {
        return fake.run_guarded([&] {
            fatal_signal_handler(which);
            return -1;  // it never returns
        });
    }
};

}  // namespace

TEST(FatalSignal, StatusAndMessage) {
    const struct {
        int which, status;
        const char* err;
    } cases[] = {
        {SIGNAL_SEGMENTATION, RC_SEVERE, "error:  zipfile probably corrupt (segmentation violation)\n"},
        {SIGNAL_ILLEGAL, RC_SEVERE, "error:  zipfile probably corrupt (illegal instruction)\n"},
        {SIGNAL_INTERRUPT, RC_INTERRUPTED, ""},
        {SIGNAL_TERMINATE, RC_INTERRUPTED, ""},
        {SIGNAL_ABORT, RC_INTERRUPTED, ""},
        // Returns: the layer ends the process by the signal itself.
        {SIGNAL_QUIT, -1, ""},
        {SIGNAL_HANGUP, -1, ""},
    };
    for (const auto& c : cases) {
        Handler h;
        EXPECT_EQ(h.raise(c.which), c.status) << c.which;
        EXPECT_EQ(h.fake.exited, c.status != -1) << c.which;
        EXPECT_EQ(h.fake.err, c.err) << c.which;
        EXPECT_EQ(h.fake.out, "");
    }
}

// The report follows the same rules as other error messages: a fresh line first, standard output
// while testing, and a copy to a terminal on standard error.
TEST(FatalSignal, FreshLineAndTheStreamWhileTesting) {
    {
        Handler h;
        h.g.at_line_start = 0;
        h.raise(SIGNAL_SEGMENTATION);
        EXPECT_EQ(h.fake.err, "\nerror:  zipfile probably corrupt (segmentation violation)\n");
    }
    {
        Handler h;
        h.g.test_only = 1;
        h.raise(SIGNAL_ILLEGAL);
        EXPECT_EQ(h.fake.out, "error:  zipfile probably corrupt (illegal instruction)\n");
        EXPECT_EQ(h.fake.err, "");
    }
    {
        // Testing with standard output redirected: the console sees it too.
        Handler h;
        h.g.test_only = 1;
        h.fake.terminal[2] = true;
        h.raise(SIGNAL_SEGMENTATION);
        EXPECT_EQ(h.fake.out, "error:  zipfile probably corrupt (segmentation violation)\n");
        EXPECT_EQ(h.fake.err, h.fake.out);
    }
}

TEST(FatalSignal, AnInstallersOwnFolderGoesOnEveryWayOut) {
    // One signal for each outcome: exit as interrupted, return to the layer, exit with a report.
    for (int which : {SIGNAL_INTERRUPT, SIGNAL_HANGUP, SIGNAL_SEGMENTATION}) {
        for (int own : {1, 0}) {
            TempDir dir;
            const std::string folder = dir / "wexorsfx-abcdef";
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            // A subfolder with a file in it means that removing the folder takes a recursive
            // delete.
            ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
            ASSERT_TRUE(write_file(folder + "/sub/half.txt", "half"));
            Handler h;
            strcpy(h.g.run_folder, folder.c_str());
            h.g.remove_run_folder = own;  // not with --keep or a fixed target
            h.raise(which);
            struct stat st;
            // `stat` gives 0 while the folder exists, so it must be gone with `own` 1 and still
            // there with `own` 0.
            EXPECT_EQ(stat(folder.c_str(), &st) == 0, own == 0) << which;
        }
    }
}

// "q" at every pause of a paged run in turn: at the comment's pauses, in
// the messages of an extraction to files, and in member data paged to
// standard output. Each run ends through its normal end with status 0,
// after showing exactly what the run that goes on showed up to that pause,
// and nothing after it; it frees what it allocated, and no file cut short
// is left: the member being written when the user quit leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "fault_run.h"
#include "support/run_stub.h"

namespace {

const std::string kErase = "\r" + std::string(57, ' ') + "\r";

zipb::Archive quit_archive() {
    using namespace zipb;
    Archive a;
    a.comment = "first line of the comment\nsecond line\n\x13" "after the pause\n";
    a.members = {stored("alpha.txt", sample_text(20000, 1)), deflated("beta.txt", sample_text(70000, 2), 9),
                 directory("sub"), stored("sub/inner.txt", "inside\n"), deflated("gamma", sample_text(3000, 3))};
    return a;
}

// Where the log of a run stands after its n-th pause (counting from 1).
size_t after_pause(const std::string& log, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = log.find(kErase, at);
        if (at == std::string::npos) return at;
        at += kErase.size();
    }
    return at;
}

struct Screen {
    int rows, columns;
};

// Runs with a "q" at pause `quit` (from 0; every pause before it gets a
// space), on a terminal of the given size.
FaultRun run_paged(const std::string& sfx, const std::vector<std::string>& args, Screen screen, size_t quit,
                   bool with_quit) {
    return run_faulted(sfx, args, [&](FakeServices& f) {
        f.terminal[HANDLE_STDOUT] = true;
        f.rows = screen.rows;
        f.columns = screen.columns;
        f.input = std::string(quit, ' ') + (with_quit ? "q" : "");
    });
}

// The sweep over one way of running (with -M); `reset` comes before every
// run. Returns the number of pauses.
size_t sweep(const std::string& sfx, std::vector<std::string> args, Screen screen, const std::function<void()>& reset,
             const std::function<void(const FaultRun&)>& check) {
    args.insert(args.begin(), "-M");
    reset();
    FaultRun clean = run_paged(sfx, args, screen, 0, false);  // the end of input answers every pause
    EXPECT_EQ(clean.status, RC_OK) << clean.err;
    size_t pauses = count_of(clean.log, kErase);
    for (size_t p = 0; p < pauses; ++p) {
        reset();
        FaultRun r = run_paged(sfx, args, screen, p, true);
        SCOPED_TRACE("q at pause " + std::to_string(p + 1) + " of " + std::to_string(pauses) + "\n" + r.log);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.status, RC_OK);
        EXPECT_EQ(r.live_after, 0);
        EXPECT_EQ(r.log, clean.log.substr(0, after_pause(clean.log, p + 1)));
        check(r);
    }
    return pauses;
}

}  // namespace

TEST(QuitFaults, AQuitWhileExtractingLeavesNoFileCutShort) {
    TempDir dir;
    const zipb::Archive a = quit_archive();
    const std::string sfx = dir / "quit.sfx";
    ASSERT_TRUE(zipb::write_file(sfx, zipb::build_string(a), true));
    const std::string root = dir / "out";
    std::vector<const zipb::Member*> files;
    for (const zipb::Member& m : a.members)
        if (m.name.back() != '/') files.push_back(&m);

    size_t cut_short = 0;
    // A screen of 20 columns wraps every progress line, so that pauses come
    // in the middle of a member too: its file is made, its data not written.
    auto reset = [&] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    };
    auto check = [&](const FaultRun& r) {
        size_t begun = count_of(r.out, " inflating: ") + count_of(r.out, "extracting: ");
        size_t present = 0;
        for (const zipb::Member* m : files) {
            const std::string path = root + "/" + m->name;
            if (!std::filesystem::exists(path)) continue;
            EXPECT_EQ(read_file(path), m->data) << path;
            ++present;
        }
        // The files there are the first members', all complete.
        for (size_t k = 0; k < present; ++k) EXPECT_TRUE(std::filesystem::exists(root + "/" + files[k]->name)) << k;
        EXPECT_TRUE(begun == present || begun == present + 1) << begun << " begun, " << present << " there";
        if (begun == present + 1) ++cut_short;
        if (std::filesystem::exists(root)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                EXPECT_EQ(e.path().filename().string().rfind(".wexorsfx-", 0), std::string::npos) << e.path();
        }
    };
    const size_t pauses = sweep(sfx, {"-d", root}, {4, 20}, reset, check);
    EXPECT_GT(pauses, 10u);
    EXPECT_GT(cut_short, 0u);
}

TEST(QuitFaults, AQuitWhilePagingMembersStopsTheirDataAtOnce) {
    TempDir dir;
    const zipb::Archive a = quit_archive();
    const std::string sfx = dir / "quit.sfx";
    ASSERT_TRUE(zipb::write_file(sfx, zipb::build_string(a), true));
    const size_t pauses = sweep(sfx, {"-c"}, {25, 80}, [] {}, [](const FaultRun&) {});
    EXPECT_GT(pauses, 20u);  // most of them in member data
}

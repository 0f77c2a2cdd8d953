// Every write of an extraction coming up short in turn: the disk-full
// question is asked once for that member; stopping (any answer but "y", or
// the end of input) abandons the run with RC_DISK_FULL after saying the file
// is probably truncated, continuing finishes the member with a warning (or a
// bad CRC when its data was not all decoded) and extracts the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/status.h"
#include "fault_run.h"
#include "support/run_stub.h"

namespace {

struct Written {
    const char* name;
    size_t size;
};
// The members of the sweep archive, in order, with the size of their data;
// every member's data leaves in chunks of one window.
const Written kMembers[] = {{"alpha.txt", 20000}, {"beta.txt", 70000}, {"gamma", 3000},
                            {"sub/", 0},          {"sub/inner.txt", 7}, {"delta.bin", 12000}};
const size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

size_t chunks(size_t size) { return (size + 32767) / 32768; }

// Runs in `dir` and comes back, whatever happens in between.
struct InDirectory {
    char previous[4096];
    explicit InDirectory(const std::string& dir) {
        if (!getcwd(previous, sizeof previous)) previous[0] = 0;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(previous), 0); }
};

}  // namespace

TEST(WriteFaults, EveryWriteComesUpShortInTurn) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    InDirectory in(dir.path());
    const std::string root = "out";
    const std::vector<std::string> args = {"-o", "-d", root};

    size_t total = 0;
    for (const Written& m : kMembers) total += chunks(m.size);
    FaultRun clean = run_faulted(sfx, args);
    ASSERT_EQ(clean.status, RC_OK) << clean.err;
    ASSERT_EQ((size_t)clean.writes, total);

    struct Answer {
        const char* input;
        bool goes_on;
    } answers[] = {{"", false}, {"n\n", false}, {"Y\n", false}, {"y\n", true}};

    for (const Answer& answer : answers) {
        size_t write = 0;  // counts the writes of the members before
        for (size_t m = 0; m < kMemberCount; ++m) {
            for (size_t c = 0; c < chunks(kMembers[m].size); ++c) {
                const long n = (long)(++write);
                std::error_code ec;
                std::filesystem::remove_all(root, ec);
                FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) {
                    f.short_write_at = n;
                    f.input = answer.input;
                });
                const std::string path = root + "/" + kMembers[m].name;
                SCOPED_TRACE(std::string("answer \"") + answer.input + "\", write #" + std::to_string(n) + " (" +
                             path + ")\n" + r.out + r.err);
                EXPECT_FALSE(r.exited);
                EXPECT_EQ(r.live_after, 0);
                EXPECT_EQ(count_of(r.err, "write error (disk full?).  Continue? (y/n/^C) "), 1u);
                EXPECT_EQ(count_of(r.err, path + ":  write error (disk full?).  Continue? (y/n/^C) "), 1u);
                if (!answer.goes_on) {
                    // A file cut short is removed: nothing passes for the member.
                    EXPECT_FALSE(std::filesystem::exists(path));
                    EXPECT_EQ(r.status, RC_DISK_FULL);
                    EXPECT_EQ(count_of(r.err, "warning:  " + path + " is probably truncated\n"), 1u);
                    // The run is abandoned: no later member is written.
                    for (size_t later = m + 1; later < kMemberCount; ++later)
                        EXPECT_FALSE(std::filesystem::exists(root + "/" + kMembers[later].name)) << kMembers[later].name;
                } else {
                    // The chunks before the one that failed were written,
                    // nothing after it (the fake writes nothing of a short
                    // write).
                    EXPECT_EQ(std::filesystem::file_size(path, ec), c * 32768);
                    // The CRC still covers the whole member only when the
                    // failed chunk was its last.
                    bool last = c + 1 == chunks(kMembers[m].size);
                    EXPECT_EQ(r.status, last ? RC_WARNING : RC_ERROR);
                    EXPECT_EQ(count_of(r.err, " bad CRC "), last ? 0u : 1u);
                    EXPECT_EQ(count_of(r.err, "probably truncated"), 0u);
                    for (size_t later = m + 1; later < kMemberCount; ++later) {
                        const std::string p = root + "/" + kMembers[later].name;
                        if (kMembers[later].size)
                            EXPECT_EQ(std::filesystem::file_size(p, ec), kMembers[later].size) << p;
                        else
                            EXPECT_TRUE(std::filesystem::exists(p)) << p;
                    }
                }
            }
        }
        EXPECT_EQ(write, total);
    }
}

TEST(WriteFaults, AnOldFileStaysAsItWasUntilItsMemberIsComplete) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    InDirectory in(dir.path());
    const std::string root = "out";
    const std::vector<std::string> args = {"-o", "-d", root};

    struct Answer {
        const char* input;
        bool goes_on;
    } answers[] = {{"n\n", false}, {"y\n", true}};
    for (const Answer& answer : answers) {
        size_t write = 0;
        for (size_t m = 0; m < kMemberCount; ++m) {
            for (size_t c = 0; c < chunks(kMembers[m].size); ++c) {
                const long n = (long)(++write);
                std::error_code ec;
                std::filesystem::remove_all(root, ec);
                ASSERT_TRUE(std::filesystem::create_directories(root + "/sub"));
                for (const Written& old : kMembers) {
                    if (old.size) {
                        ASSERT_TRUE(write_file(root + "/" + old.name, "old", 0444));
                    }
                }
                FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) {
                    f.short_write_at = n;
                    f.input = answer.input;
                });
                const std::string path = root + "/" + kMembers[m].name;
                SCOPED_TRACE(std::string("answer \"") + answer.input + "\", write #" + std::to_string(n) + " (" +
                             path + ")\n" + r.out + r.err);
                EXPECT_EQ(r.status, answer.goes_on ? (c + 1 == chunks(kMembers[m].size) ? RC_WARNING : RC_ERROR)
                                                   : RC_DISK_FULL);
                for (size_t k = 0; k < kMemberCount; ++k) {
                    if (!kMembers[k].size) continue;
                    const std::string p = root + "/" + kMembers[k].name;
                    const size_t size = std::filesystem::file_size(p, ec);
                    if (k < m || (k > m && answer.goes_on)) {
                        EXPECT_EQ(size, kMembers[k].size) << p;  // replaced
                    } else if (k > m || !answer.goes_on) {
                        EXPECT_EQ(read_file(p), "old") << p;  // never touched
                    } else {
                        EXPECT_EQ(size, c * 32768) << p;  // the short file, by choice
                    }
                }
                // Nothing is left beside the members' files.
                for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                    EXPECT_EQ(e.path().filename().string().rfind(".wexorsfx-", 0), std::string::npos) << e.path();
            }
        }
    }
}

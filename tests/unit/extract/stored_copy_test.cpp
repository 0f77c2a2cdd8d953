// Stored members of every size around the window, the pair of windows and
// the page read past them, wherever their data lies in the file: testing,
// piping and extracting give back every byte, each file is written a whole
// window at a time but for its last piece, and the archive is read in
// pieces that end on pages of the file (or just before the member's last
// byte, which comes with the next block).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/signal_handler.h"
#include "core/status.h"
#include "driver/run_driver.h"
#include "support/run_stub.h"
#include "support/test_state.h"
#include "support/zip_builder.h"

namespace {

struct StubRun {
    int status = -1;
    std::string out;
    std::vector<size_t> writes;
    std::vector<FakeServices::ReadCall> reads;
};

StubRun run_sfx(const std::string& sfx, const std::vector<std::string>& args) {
    TestState t;
    std::vector<std::string> strings = {sfx};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    StubRun r;
    r.status = t.fake.run_guarded([&] { return run_program(t.g, (int)strings.size(), argv.data()); });
    g_signal_state = nullptr;
    r.out = t.fake.out;
    r.writes = t.fake.write_sizes;
    r.reads = t.fake.read_calls;
    return r;
}

// The system's page.
const long long kPage = 4096;
const size_t kSizes[] = {1, 8191, 32768, 65535, 65536, 65537, 69633, 200003};

}  // namespace

TEST(StoredCopy, EveryByteGoesOutInWholeWindowsFromReadsEndingOnPages) {
    // Prefixes that put the members' data at other places within the pages.
    for (size_t prefix : {0, 1000, 4095}) {
        SCOPED_TRACE("prefix " + std::to_string(prefix));
        TempDir dir;
        zipb::Archive a;
        a.prefix = std::string(prefix, 'x');
        std::string all;
        std::vector<size_t> windows;  // the writes expected, member by member
        for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; ++i) {
            const std::string data = zipb::noise(kSizes[i], (uint32_t)i + 1);
            a.members.push_back(zipb::stored("m" + std::to_string(i), data));
            all += data;
            for (size_t n = kSizes[i]; n > 0; n -= n < 32768 ? n : 32768) windows.push_back(n < 32768 ? n : 32768);
        }
        zipb::Layout where;
        const std::string sfx = dir / "stored.sfx";
        zipb::write_file(sfx, zipb::build_string(a, &where), true);

        StubRun tested = run_sfx(sfx, {"-t", "-qq"});
        EXPECT_EQ(tested.status, RC_OK);
        for (const FakeServices::ReadCall& r : tested.reads) {
            for (size_t m = 0; m < a.members.size(); ++m) {
                const long long from = (long long)where.data[m], to = from + (long long)kSizes[m];
                // The end-record search seeks to the file's last block; the
                // member's last byte comes with the block behind it.
                if (r.positioned || r.after_seek || r.position < from || r.position >= to - 1) continue;
                const long long end = r.position + (long long)r.size;
                EXPECT_TRUE(end % kPage == 0 || end == to - 1)
                    << "member " << m << ": read of " << r.size << " at " << r.position;
            }
        }

        StubRun piped = run_sfx(sfx, {"-p"});
        EXPECT_EQ(piped.status, RC_OK);
        EXPECT_TRUE(piped.out == all) << piped.out.size() << " bytes of " << all.size();

        const std::string out = dir / "out";
        StubRun extracted = run_sfx(sfx, {"-qq", "-d", out});
        EXPECT_EQ(extracted.status, RC_OK);
        EXPECT_EQ(extracted.writes, windows);
        for (size_t m = 0; m < a.members.size(); ++m)
            EXPECT_TRUE(zipb::read_file(out + "/m" + std::to_string(m)) == a.members[m].data) << "m" << m;
    }
}

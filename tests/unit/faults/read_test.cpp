// Every read of the archive failing in turn, while testing: each failure
// ends the way the place of the read calls for (the end-record search, the
// Zip64 locator, the look at the central directory, the walk, a member's
// local header, its name read again from the directory, or its data), the
// run returns through its normal end and frees what it allocated, and
// nothing crashes. Where a read happens is told from the read
// log of the fake and the archive's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "fault_run.h"
#include "support/run_stub.h"

namespace {

enum Phase { SEARCH, LOCATOR, CENTRAL_LOOK, WALK, POSITION, HEADER, NAME_AGAIN, DATA, PUT_BACK };

const char* phase_name(Phase p) {
    static const char* names[] = {"end-record search", "Zip64 locator", "look at the central directory",
                                  "central-directory walk", "positioning at a local header",
                                  "local header", "central name read again", "member data", "walk put back"};
    return names[p];
}

const char kReadError[] = "error:  zipfile read error\n";

// The place of read `i` of a clean run. Reads in the walk and in the members
// are refills that continue where the last read ended, so the first byte
// they bring is what is being read. A member's name is read again from
// the directory with a read of its own position.
Phase phase_of(const std::vector<FakeServices::ReadCall>& reads, size_t i, const zipb::Layout& where) {
    size_t locator = 0;
    while (locator < reads.size() && reads[locator].size != 20) ++locator;
    if (i < locator) return SEARCH;
    if (i == locator) return LOCATOR;
    if (i == locator + 1) return CENTRAL_LOOK;
    const long long at = reads[i].position;
    if (reads[i].positioned) {
        EXPECT_GE(reads[i].position, (long long)where.central_dir) << "read #" << i + 1;
        return NAME_AGAIN;
    }
    if (reads[i].after_seek) return i + 1 == reads.size() ? PUT_BACK : POSITION;
    if (at >= (long long)where.central_dir) return WALK;
    for (size_t m = 0; m < where.local_header.size(); ++m) {
        size_t end = m + 1 < where.local_header.size() ? where.local_header[m + 1] : where.central_dir;
        if (at >= (long long)where.local_header[m] && at < (long long)where.data[m]) return HEADER;
        if (at >= (long long)where.data[m] && at < (long long)end) return DATA;
    }
    ADD_FAILURE() << "read #" << i + 1 << " at " << at << " is in no known place";
    return SEARCH;
}

// Runs the sweep over one archive; `members` is how many members test OK in
// a clean run. Returns the phases met.
std::vector<Phase> sweep(const std::string& sfx, const zipb::Layout& where, size_t members) {
    const std::vector<std::string> args = {"-t"};
    FaultRun clean = run_faulted(sfx, args);
    EXPECT_EQ(clean.status, RC_OK) << clean.out;
    EXPECT_EQ(count_of(clean.out, " OK\n"), members);

    std::vector<Phase> seen;
    for (size_t i = 0; i < clean.reads.size(); ++i) {
        const Phase phase = phase_of(clean.reads, i, where);
        seen.push_back(phase);
        const long n = (long)i + 1;
        FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) { f.fail_read_at = n; });
        const std::string all = r.out + r.err;  // while testing, errors go to standard output too
        SCOPED_TRACE("read #" + std::to_string(n) + " at " + std::to_string(clean.reads[i].position) + " (" +
                     phase_name(phase) + ")\n" + all);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.live_after, 0);
        const size_t ok = count_of(r.out, " OK\n");
        switch (phase) {
            case SEARCH:
                EXPECT_EQ(r.status, RC_ERROR);
                EXPECT_EQ(count_of(all, "  End-of-central-directory signature not found.\n"), 1u);
                EXPECT_EQ(ok, 0u);
                break;
            case LOCATOR:
                EXPECT_EQ(r.status, RC_ERROR);
                EXPECT_EQ(count_of(all, "fatal error: read failure while seeking for End-of-centdir-64 signature.\n"
                                        "  This zipfile is corrupt.\n"),
                          1u);
                EXPECT_EQ(ok, 0u);
                break;
            case CENTRAL_LOOK:
                // Taken for a directory that is not where the records say: the
                // look without compensation finds nothing either.
                EXPECT_EQ(r.status, RC_SEVERE);
                EXPECT_EQ(count_of(all, "start of central directory not found;\n  zipfile corrupt.\n"), 1u);
                EXPECT_EQ(ok, 0u);
                break;
            case WALK:
                // The walk ends as at the end of its input; what it admitted
                // before is still tested.
                EXPECT_EQ(r.status, RC_EARLY_EOF);
                EXPECT_EQ(count_of(all, kReadError), 1u);
                EXPECT_LT(ok, members);
                break;
            case POSITION:
                EXPECT_EQ(r.status, RC_SEVERE);
                EXPECT_EQ(count_of(all, "bad zipfile offset (lseek)"), 1u);
                EXPECT_LT(ok, members);
                break;
            case HEADER:
                // That member is given up; every other one is tested.
                EXPECT_EQ(r.status, RC_EARLY_EOF);
                EXPECT_EQ(count_of(all, kReadError), 1u);
                EXPECT_EQ(ok, members - 1);
                break;
            case NAME_AGAIN:
                // The same: the input has not moved, and the members after
                // it are read where they are.
                EXPECT_EQ(r.status, RC_EARLY_EOF);
                EXPECT_EQ(count_of(all, kReadError), 1u);
                EXPECT_EQ(count_of(all, ":  bad filename length (central)\n"), 1u);
                EXPECT_EQ(ok, members - 1);
                break;
            case DATA:
                // The run ends at once: nothing more is said.
                EXPECT_EQ(r.status, RC_SEVERE);
                EXPECT_EQ(all.substr(all.size() - std::min(all.size(), sizeof kReadError - 1)), kReadError);
                EXPECT_LT(ok, members);
                break;
            case PUT_BACK:
                // After the last block the walk is over: nothing is lost.
                EXPECT_EQ(r.status, RC_OK);
                EXPECT_EQ(ok, members);
                break;
        }
    }
    return seen;
}

bool met(const std::vector<Phase>& seen, Phase p) {
    for (Phase s : seen)
        if (s == p) return true;
    return false;
}

}  // namespace

TEST(ReadFaults, EveryReadOfATestRunFailsInTurn) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    std::vector<Phase> seen = sweep(sfx, where, 6);
    for (Phase p : {SEARCH, LOCATOR, CENTRAL_LOOK, POSITION, NAME_AGAIN, DATA, PUT_BACK})
        EXPECT_TRUE(met(seen, p)) << phase_name(p);
}

// A directory that spans several blocks and small members whose headers
// straddle block boundaries: reads fail inside the walk and inside local
// headers too.
TEST(ReadFaults, ReadsInTheWalkAndInLocalHeaders) {
    zipb::Archive a;
    a.prefix = std::string(kPrefixLength, 'x');
    const size_t count = 300;
    for (size_t i = 0; i < count; ++i) {
        std::string name = "directory-of-many/member-" + std::to_string(i) + ".txt";
        a.members.push_back(zipb::stored(name, sample_text(20 + i % 37, (unsigned)i)));
    }
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = dir / "many.sfx";
    ASSERT_TRUE(zipb::write_file(sfx, zipb::build_string(a, &where), true));
    std::vector<Phase> seen = sweep(sfx, where, count);
    for (Phase p : {SEARCH, LOCATOR, CENTRAL_LOOK, WALK, POSITION, HEADER, NAME_AGAIN, DATA})
        EXPECT_TRUE(met(seen, p)) << phase_name(p);
}

// A read that fails at a member's local header leaves the buffer holding
// nothing: the next member, in the same block, is read afresh.
TEST(ReadFaults, AFailedReadAtAHeaderCostsOnlyThatMember) {
    zipb::Archive a;
    a.prefix = std::string(kPrefixLength, 'x');  // both small members lie in the block at 8192
    a.members = {zipb::stored("one", "first"), zipb::stored("two", "second"),
                 zipb::stored("three", sample_text(20000, 9))};
    TempDir dir;
    const std::string sfx = dir / "two.sfx";
    ASSERT_TRUE(zipb::write_file(sfx, zipb::build_string(a), true));
    FaultRun r = run_faulted(sfx, {"-t"}, [](FakeServices& f) { f.fail_read_after_seek_to = 8192; });
    EXPECT_EQ(r.status, RC_SEVERE) << r.out;
    EXPECT_EQ(count_of(r.out, "file #1:  bad zipfile offset (lseek):  8192\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "testing: two" + std::string(22 - 3, ' ') + "   OK\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, " OK\n"), 2u) << r.out;
    EXPECT_EQ(r.live_after, 0);
}

// A read that fails at the first look at the central directory of an
// archive whose offsets count from the start of the file: the look without
// compensation, at the same block, reads it again and finds the directory.
TEST(ReadFaults, AFailedReadAtTheDirectoryIsReadAgain) {
    zipb::Archive a;
    a.prefix = std::string(kPrefixLength, 'x');
    a.offset_base = (int64_t)kPrefixLength;
    a.members = {zipb::stored("one", "first"), zipb::deflated("two", sample_text(5000, 5))};
    TempDir dir;
    const std::string sfx = dir / "adjusted.sfx";
    ASSERT_TRUE(zipb::write_file(sfx, zipb::build_string(a), true));
    FaultRun clean = run_faulted(sfx, {"-t"});
    ASSERT_EQ(clean.status, RC_OK);
    size_t look = 0;  // the read after the Zip64 locator's
    while (look < clean.reads.size() && clean.reads[look].size != 20) ++look;
    ASSERT_LT(++look, clean.reads.size());
    FaultRun r = run_faulted(sfx, {"-t"}, [&](FakeServices& f) { f.fail_read_at = (long)look + 1; });
    EXPECT_EQ(r.status, RC_ERROR) << r.out;
    EXPECT_EQ(count_of(r.out, " OK\n"), 2u) << r.out;
    EXPECT_EQ(r.live_after, 0);
}

// Every read of a member's data failing in turn while extracting to files:
// the run ends with the read error as its last word and status 3, the
// members before are complete, and the member being written leaves no file
// under its name: a new file cut short is removed, and an old file it was
// to replace stays as it was, as does every later one.
TEST(ReadFaults, AReadErrorInAMembersDataLeavesNoFileCutShort) {
    TempDir dir;
    zipb::Layout where;
    const std::string sfx = write_sweep_sfx(dir.path(), &where);
    const zipb::Archive archive = sweep_archive();
    const std::string root = dir / "out";
    const std::vector<std::string> args = {"-o", "-d", root};
    const FaultRun clean = run_faulted(sfx, args);
    ASSERT_EQ(clean.status, RC_OK) << clean.err;

    // The member whose data read `i` brings, or -1 for a read elsewhere.
    auto member_of = [&](size_t i) {
        const FakeServices::ReadCall& read = clean.reads[i];
        if (read.positioned || read.after_seek) return -1;
        for (size_t m = 0; m < where.data.size(); ++m) {
            size_t end = m + 1 < where.local_header.size() ? where.local_header[m + 1] : where.central_dir;
            if (read.position >= (long long)where.data[m] && read.position < (long long)end) return (int)m;
        }
        return -1;
    };

    std::set<std::string> cut;
    for (bool old_files : {false, true}) {
        for (size_t i = 0; i < clean.reads.size(); ++i) {
            const int failing = member_of(i);
            if (failing < 0) continue;
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
            ASSERT_TRUE(std::filesystem::create_directories(root + "/sub"));
            if (old_files) {
                for (const zipb::Member& m : archive.members) {
                    if (m.name.back() != '/') {
                        ASSERT_TRUE(write_file(root + "/" + m.name, "old"));
                    }
                }
            }
            const long n = (long)i + 1;
            FaultRun r = run_faulted(sfx, args, [&](FakeServices& f) { f.fail_read_at = n; });
            SCOPED_TRACE(std::string(old_files ? "over old files, " : "") + "read #" + std::to_string(n) +
                         " in the data of " + archive.members[(size_t)failing].name + "\n" + r.out + r.err);
            cut.insert(archive.members[(size_t)failing].name);
            EXPECT_FALSE(r.exited);
            EXPECT_EQ(r.live_after, 0);
            EXPECT_EQ(r.status, RC_SEVERE);
            EXPECT_EQ(count_of(r.err, kReadError), 1u);
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), sizeof kReadError - 1)), kReadError);
            for (size_t m = 0; m < archive.members.size(); ++m) {
                const zipb::Member& member = archive.members[m];
                if (member.name.back() == '/') continue;
                const std::string path = root + "/" + member.name;
                if ((int)m < failing) {
                    EXPECT_EQ(read_file(path), member.data) << path;
                } else if (old_files) {
                    EXPECT_EQ(read_file(path), "old") << path;
                } else {
                    EXPECT_FALSE(std::filesystem::exists(path)) << path;
                }
            }
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                EXPECT_EQ(e.path().filename().string().rfind(".wexorsfx-", 0), std::string::npos) << e.path();
        }
    }
    // Reads fail in stored data (copied through the window) and in deflated
    // data (inside the decoder); the small members lie in blocks read before.
    EXPECT_EQ(cut, (std::set<std::string>{"alpha.txt", "beta.txt", "delta.bin"}));
}

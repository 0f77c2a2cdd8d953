// The stub measuring the bytes in front of the appended archive: offsets
// counted from the archive (compensated by the stub's length), from the
// start of the file (no compensation), and damaged ones that are repaired
// or recognised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

// Checks that members are found behind the stub whichever way the archive's offsets were counted.
// Each test varies the archive from members(), and test_run() appends it to the stub and runs that
// with -t unless told otherwise. With offset_base left alone the offsets count from the archive's
// start; set to the stub's length, they count from the start of the file. Results are judged by
// exit status, by both_members_pass() and, where no message is expected, by archive_complaint().
zipb::Archive members() {
    zipb::Archive a;
    a.members = {zipb::stored("readme.txt", "read me\n"), zipb::deflated("data.bin", std::string(30000, 'd') + "!")};
    return a;
}

RunResult test_run(const TempDir& dir, const std::string& tail, std::vector<std::string> args = {"-t"}) {
    std::string sfx = write_sfx(dir.path(), "app.sfx", tail);
    RunOptions o;
    o.program = sfx;
    o.with_argv0(sfx);
    o.args = args;
    // The program runs in the directory that holds it, so extracted members land beside app.sfx.
    o.cwd = dir.path();
    return run_stub(o);
}

bool both_members_pass(const std::string& out) {
    // The padding is part of the match: a change to the listing's column width fails these tests.
    return out.find("    testing: readme.txt               OK\n") != std::string::npos &&
           out.find("    testing: data.bin                 OK\n") != std::string::npos;
}

// The archive-level complaints of this subsystem.
bool archive_complaint(const std::string& text) {
    // Fragments, so one hit in either stream is enough. A nonzero status alone is no complaint
    // here.
    for (const char* s : {"error [", "End-of-centdir", "End-of-central", "zipfile is empty", "re-compensate"})
        if (text.find(s) != std::string::npos) return true;
    return false;
}

TEST(StubPrefix, ArchiveAppendedUnchangedIsCompensated) {
    TempDir dir;
    RunResult r = test_run(dir, zipb::build_string(members()));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
    EXPECT_FALSE(archive_complaint(r.out + r.err)) << r.out << r.err;
}

TEST(StubPrefix, AdjustedOffsetsAreTakenAsTheyStand) {
    TempDir dir;
    zipb::Archive a = members();
    a.offset_base = (int64_t)stub_bytes().size();
    RunResult r = test_run(dir, zipb::build_string(a));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
    EXPECT_FALSE(archive_complaint(r.out + r.err)) << r.out << r.err;
}

TEST(StubPrefix, StrayBytesBeforeTheEndRecordAreFoundWithoutCompensation) {
    TempDir dir;
    zipb::Archive a = members();
    a.offset_base = (int64_t)stub_bytes().size();
    // The end record now lies 777 bytes later than the directory's size and offset imply, yet the
    // offsets are right. Adding the difference would miss: a directory at 150000 would be sought
    // at 150777. Status 2 is expected although both members pass.
    a.gap = std::string(777, 's');
    RunResult r = test_run(dir, zipb::build_string(a));
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
    EXPECT_FALSE(archive_complaint(r.out + r.err)) << r.out << r.err;
}

TEST(StubPrefix, Zip64RecordFoundBeforeTheLocatorKeepsTheStatus) {
    TempDir dir;
    zipb::Archive a = members();
    a.zip64_end = true;
    a.saturate_end = true;
    RunResult r = test_run(dir, zipb::build_string(a));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // archive_complaint() can't serve here, since this expected message contains one of its
    // fragments.
    EXPECT_NE(r.out.find("error: End-of-centdir-64 signature not where expected (prepended bytes?)\n"
                         "  (attempting to process anyway)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
}

TEST(StubPrefix, Zip64AdjustedIsQuiet) {
    TempDir dir;
    zipb::Archive a = members();
    a.zip64_end = true;
    a.saturate_end = true;
    a.offset_base = (int64_t)stub_bytes().size();
    RunResult r = test_run(dir, zipb::build_string(a));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
    EXPECT_FALSE(archive_complaint(r.out + r.err)) << r.out << r.err;
}

TEST(StubPrefix, NullDirectoryOffsetIsRepaired) {
    TempDir dir;
    zipb::Archive a = members();
    a.offset_base = (int64_t)stub_bytes().size();
    // Only the directory offset in the end record is wiped; the others still count from the start
    // of the file. The run must report it, end with status 2 and still reach both members.
    a.end.central_dir_offset = 0;
    RunResult r = test_run(dir, zipb::build_string(a));
    EXPECT_EQ(r.exit_status, 2);
    std::string sfx = dir / "app.sfx";
    EXPECT_NE(r.out.find("error [" + sfx + "]:  NULL central directory offset\n  (attempting to process anyway)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(both_members_pass(r.out)) << r.out;
}

// Compares extracted contents, not just the test listing, with offsets that need compensation. The
// final "!" in data.bin exposes a lost last byte after the long run of equal ones.
TEST(StubPrefix, ExtractedMembersBehindTheStub) {
    TempDir dir;
    RunResult r = test_run(dir, zipb::build_string(members()), {"-q"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "readme.txt"), "read me\n");
    EXPECT_EQ(read_file(dir / "data.bin"), std::string(30000, 'd') + "!");
}

}  // namespace

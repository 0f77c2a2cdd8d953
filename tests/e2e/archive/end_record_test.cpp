// The built stub finding the archive appended to it: the search from the end
// of its own file, the comment, the Zip64 records and the prefix measure.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

// Appends generated archives to the stub, runs the result as a program and checks its exit status,
// its two output streams and the files it leaves. A test usually takes members(), changes one
// property of the archive, turns it into bytes with zipb::build_string and hands them to run(),
// which writes the program and starts it in a work directory. written() then shows whether
// anything was extracted. Runs within one test share the same program path and work directory.
const std::string NOT_FOUND = "  End-of-central-directory signature not found.\n";
// Matched in standard output when the run has -t, and as the whole of standard error when it
// extracts.
const std::string ZIP64_FATAL =
    "fatal error: read failure while seeking for End-of-centdir-64 signature.\n  This zipfile is corrupt.\n";
const std::string ZIP64_MOVED =
    "error: End-of-centdir-64 signature not where expected (prepended bytes?)\n  (attempting to process anyway)\n";

// Names in a directory other than the given ones.
std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    // A directory that can't be opened gives an empty list, the same result as an empty directory.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// GoogleTest builds a new fixture object for each TEST_F, so dir is not shared between tests.
class StubArchive : public ::testing::Test {
protected:
    TempDir dir;
    // Kept as a member because expected messages quote the program's full path; it is empty until
    // run() has been called.
    std::string sfx;
    // The stub with `tail` appended, run in an empty directory of its own.
    RunResult run(const std::string& tail, const std::vector<std::string>& args) {
        sfx = write_sfx(dir.path(), "app.sfx", tail);
        EXPECT_FALSE(sfx.empty());
        // A second run() in the same test finds the directory already there, so EEXIST counts as
        // success.
        EXPECT_TRUE(mkdir((dir / "work").c_str(), 0755) == 0 || errno == EEXIST);
        RunOptions o;
        o.program = sfx;
        o.with_argv0(sfx);
        o.args = args;
        o.cwd = dir / "work";
        return run_stub(o);
    }
    // Covers every run of the test so far, not just the last. The program file lies one level up
    // and is not listed.
    std::vector<std::string> written() { return entries(dir / "work"); }
    static zipb::Archive members() {
        zipb::Archive a;
        a.members = {zipb::stored("readme.txt", "read me\n"), zipb::stored("data.bin", std::string(3000, 'd'))};
        return a;
    }
};

// A signature inside the stub itself could be taken for an end record when nothing is appended.
// The size check comes first because a search in empty or truncated stub bytes would pass without
// proving anything.
TEST(StubFile, HoldsNoEndRecordSignature) {
    const std::string& stub = stub_bytes();
    ASSERT_GT(stub.size(), 1000u);
    EXPECT_EQ(stub.find(std::string("PK\x05\x06", 4)), std::string::npos);
}

TEST_F(StubArchive, NothingAppendedIsNotFoundWithStatusTwo) {
    RunResult r = run("", {});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, NOT_FOUND);
    // Quiet: the archive is named, since the banner is not shown.
    r = run("", {"-q"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "[" + sfx + "]\n" + NOT_FOUND);
}

// The stored comment has CR LF line ends, while the expected output has bare LF. The quiet options
// must not suppress the comment.
TEST_F(StubArchive, ShowCommentShowsItAndExtractsNothing) {
    zipb::Archive a = members();
    a.comment = "Welcome.\r\nRun me with -t first.\r\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"-z"}, {"-zq"}, {"-z", "-qq"}}) {
        SCOPED_TRACE(args.back());
        RunResult r = run(zipb::build_string(a), args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.out.find("Welcome.\nRun me with -t first.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(StubArchive, EmptyArchiveIsAWarning) {
    RunResult r = run(zipb::build_string(zipb::Archive{}), {"-t"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("warning [" + sfx + "]:  zipfile is empty\n"), std::string::npos) << r.out;
    r = run(zipb::build_string(zipb::Archive{}), {});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "warning [" + sfx + "]:  zipfile is empty\n");
}

TEST_F(StubArchive, RecordStraddlingABlockBoundaryBehindTheStub) {
    // Junk in front of the archive puts the record's "P" at 8190 in a block.
    const size_t stub = stub_bytes().size();
    zipb::Archive a = members();
    a.comment = "found across the boundary";
    zipb::Layout where;
    // Without a prefix the record starts 22 fixed bytes plus the comment before the end of the
    // file.
    size_t end = stub + zipb::build_string(a, &where).size() - 22 - a.comment.size();
    // Pads the record's start to 8190 modulo 8192, leaving "PK" at the end of one block and the
    // other two signature bytes in the next. With end = 20000 the remainder is 3616, (16382 -
    // 3616) % 8192 = 4574, and 20000 + 4574 = 24574, which is 8190 past 16384.
    a.prefix = std::string((8192 + 8190 - end % 8192) % 8192, 'j');
    std::string tail = zipb::build_string(a, &where);
    ASSERT_EQ((stub + where.end_record) % 8192, 8190u);
    RunResult r = run(tail, {"-z"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("found across the boundary\n"), std::string::npos) << r.out;
}

TEST_F(StubArchive, TheLongestCommentIsFound) {
    zipb::Archive a = members();
    // 65535 characters, the most a 16-bit length field can state. The differing last character
    // shows that the tail is printed too.
    a.comment = std::string(65534, 'c') + "!";
    RunResult r = run(zipb::build_string(a), {"-z"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find(a.comment + "\n"), std::string::npos);
}

TEST_F(StubArchive, RecordFarFromTheEndIsNotFound) {
    zipb::Archive a = members();
    a.comment = "short";
    // The record starts 80000 + 5 + 22 = 80027 bytes before the end, further than the 65557 that
    // the longest comment can account for.
    a.trailer = std::string(80000, 'g');  // appended after the archive was made
    RunResult r = run(zipb::build_string(a), {"-z"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, NOT_FOUND);
    EXPECT_EQ(r.out.find("short"), std::string::npos);
}

TEST_F(StubArchive, Zip64RecordBehindTheStubIsFoundBeforeTheLocator) {
    zipb::Archive a = members();
    a.zip64_end = true;
    a.saturate_end = true;
    a.comment = "zip64";
    RunResult r = run(zipb::build_string(a), {"-z"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, ZIP64_MOVED);
    r = run(zipb::build_string(a), {"-zq"});
    EXPECT_EQ(r.err, "[" + sfx + "]\n" + ZIP64_MOVED);
    // Adjusted offsets: the record is where the locator says.
    a.offset_base = (int64_t)stub_bytes().size();
    r = run(zipb::build_string(a), {"-z"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(StubArchive, Zip64LocatorPointingNowhereIsFatal) {
    zipb::Archive a = members();
    a.zip64_end = true;
    // About 2 GB, far past the end of the file, so no record can be there.
    a.z64.locator_offset = 0x7FFFFFFF;
    RunResult r = run(zipb::build_string(a), {"-t"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.out.find(ZIP64_FATAL), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("testing:"), std::string::npos) << r.out;
    r = run(zipb::build_string(a), {});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, ZIP64_FATAL);
    EXPECT_TRUE(written().empty());
}

TEST_F(StubArchive, DirectoryNowhereIsSevere) {
    zipb::Archive a = members();
    // One more than the real signature 0x02014B50. The end record is still found, so this gives
    // status 3 rather than the 2 of a missing record.
    a.members[0].central.signature = 0x02014B51;  // no central header where the records say
    RunResult r = run(zipb::build_string(a), {});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.err.find("start of central directory not found;\n  zipfile corrupt.\n"), std::string::npos) << r.err;
    EXPECT_TRUE(written().empty());
}

}  // namespace

// More than 65,535 members: the classic end record saturates its counts and
// Zip64 end records carry the real number; at 65,535 they are not needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

void make_empty_files(const std::string& dir, int count) {
    make_dir(dir);
    char name[64];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "%s/f%05d", dir.c_str(), i);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
}

const char* const COUNT_MEMBERS = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(len(z.infolist()), z.infolist()[-1].filename, z.read('f00000'))
)";

}  // namespace

TEST(PackerZip64, EndRecordsAboveSixtyFiveThousandFiveHundredThirtyFiveMembers) {
    TempDir dir;
    make_empty_files(dir / "many", 65536);
    std::string out = dir / "many.sfx";
    RunResult r = run_packer({"-s", stub_path(), "-z", "many", out, dir / "many"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string bytes = read_file(out);
    Packed p = read_packed(bytes);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_TRUE(p.zip64);
    EXPECT_EQ(p.entries.size(), 65536u);
    EXPECT_EQ(p.entries_field, 0xFFFFu);
    EXPECT_EQ(p.zip64_entries, 65536u);
    // The directory fits 32 bits, so the classic record still gives its
    // real size and offset, agreeing with the Zip64 record.
    EXPECT_EQ(p.zip64_cd_offset, p.cd_offset);
    EXPECT_EQ(p.zip64_cd_size, p.cd_size);
    EXPECT_EQ(p.locator_disks, 1u);
    // Zip64 end record, then the locator, then the classic record, adjacent.
    EXPECT_EQ(p.zip64_end_offset, static_cast<uint64_t>(p.cd_offset) + p.cd_size);
    EXPECT_EQ(p.end_offset, p.zip64_end_offset + 56 + 20);
    EXPECT_EQ(p.comment, "many");

    // The stub finds every member through the Zip64 records.
    RunOptions t;
    t.program = out;
    t.args = {"-tqq"};
    RunResult tested = run_stub(t);
    EXPECT_EQ(tested.exit_status, 0) << tested.out.substr(0, 2000) << tested.err.substr(0, 2000);

    // Read back as an input archive, through its Zip64 records: the same bytes.
    write_file(dir / "many.zip", bytes);
    r = run_packer({"-s", stub_path(), "-z", "many", dir / "again.sfx", dir / "many.zip"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "again.sfx") == bytes);

    // One member fewer: the classic record holds the count by itself.
    ASSERT_EQ(unlink((dir / "many/f65535").c_str()), 0);
    r = run_packer({"-s", stub_path(), out, dir / "many"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    p = read_packed(read_file(out));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.zip64);
    EXPECT_EQ(p.entries_field, 65535u);
    EXPECT_EQ(p.entries.size(), 65535u);

    // Python's zipfile reads the Zip64 records too.
    RunResult py = run_python(COUNT_MEMBERS, {dir / "again.sfx"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    EXPECT_EQ(py.out, "65536 f65535 b''\n") << py.err;
}

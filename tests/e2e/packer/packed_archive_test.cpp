// What the packer writes: a valid ZIP archive behind the stub, its offsets
// counted from the start of the file, members as made on MS-DOS in tree
// order, the same bytes for the same input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <sstream>

#include "packer_fixture.h"

using namespace packtest;

namespace {

// One line per member from Python's zipfile: the name's bytes, the size and
// CRC-32 of what read() gave, and where zipfile found the local header.
const char* const LIST_MEMBERS = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
out = sys.stdout.buffer
out.write(b'testzip %r\n' % (z.testzip(),))
out.write(b'comment %r\n' % (z.comment,))
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    data = z.read(i)
    out.write(raw + b'\t%d\t%08x\t%d\n' % (len(data), zlib.crc32(data), i.header_offset))
)";

std::string hex8(uint32_t v) {
    char b[9];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

const TreeItem* find_item(const std::vector<TreeItem>& tree, const std::string& name) {
    for (const TreeItem& i : tree)
        if (i.name == name) return &i;
    return nullptr;
}

uint32_t dos(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<uint32_t>(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2);
}

class PackedTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree = sample_tree();
        build_tree(dir / "tree", tree);
        out = dir / "tree.sfx";
        RunResult r = run_packer({"-s", stub_path(), "-z", "made by a test", out, dir / "tree"}, {{"TZ", "UTC0"}});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        bytes = read_file(out);
        packed = read_packed(bytes);
        ASSERT_TRUE(packed.ok) << packed.error;
    }
    TempDir dir;
    std::vector<TreeItem> tree;
    std::string out, bytes;
    Packed packed;
};

}  // namespace

TEST_F(PackedTree, PythonReadsEveryMemberAtTheRecordedOffsets) {
    RunResult py = run_python(LIST_MEMBERS, {out});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    std::ostringstream want;
    want << "testzip None\ncomment b'made by a test'\n";
    for (const Entry& e : packed.entries) {
        const TreeItem* item = find_item(tree, e.name);
        ASSERT_NE(item, nullptr) << "unexpected member " << e.name;
        want << e.name << "\t" << item->bytes.size() << "\t" << hex8(crc_of(item->bytes)) << "\t" << e.offset << "\n";
    }
    EXPECT_EQ(py.out, want.str());
    EXPECT_EQ(packed.entries.size(), tree.size());
    // The archive starts right behind the stub, and nothing compensates:
    // zipfile's header offsets are the ones recorded.
    EXPECT_EQ(bytes.compare(0, stub_bytes().size(), stub_bytes()), 0);
    EXPECT_EQ(packed.entries.at(0).offset, stub_bytes().size());
    EXPECT_EQ(packed.comment, "made by a test");
}

TEST_F(PackedTree, MembersComeInTreeOrderWithRelativeNames) {
    std::vector<std::string> names;
    for (const Entry& e : packed.entries) names.push_back(e.name);
    const std::vector<std::string> want = {
        "big.bin",
        "caf\xc3\xa9 na\xc3\xafve.txt",
        "docs/",
        "docs/deeper/",
        "docs/deeper/deepest/",
        "docs/deeper/deepest/leaf.txt",
        "docs/guide.txt",
        "docs/read only.txt",
        "empty folder/",
        "empty.txt",
        "latin1 \xe9t\xe9.dat",
    };
    EXPECT_EQ(names, want);
}

TEST_F(PackedTree, HeadersAreMadeOnUnixWithModesTimesAndNameFlags) {
    const time_t mtime = utc(2021, 3, 4, 5, 6, 7);
    for (const Entry& e : packed.entries) {
        SCOPED_TRACE(e.name);
        const TreeItem* item = find_item(tree, e.name);
        ASSERT_NE(item, nullptr);
        bool is_dir = e.name.back() == '/';
        EXPECT_EQ(e.made_by, 0x0314);  // version 2.0, host 3 (Unix)
        EXPECT_EQ(e.needed, 20);       // as needed by a DOS reader
        EXPECT_EQ(e.local_needed, 20);
        // The whole mode above, the DOS bits below.
        uint32_t mode = (is_dir ? 0040000u : 0100000u) | (uint32_t)item->mode;
        uint32_t want_attr = is_dir ? 0x10 : ((item->mode & 0200) ? 0x20 : 0x21);
        EXPECT_EQ(e.external, (mode << 16) | want_attr) << std::oct << (e.external >> 16);
        // The odd second is raised to the next even one, in local time (UTC here).
        EXPECT_EQ(e.dos_time, dos(2021, 3, 4, 5, 6, 8));
        bool utf8 = e.name.find("caf") == 0;
        EXPECT_EQ(e.flags, utf8 ? 0x0800 : 0);
        // The local header agrees with the central one.
        EXPECT_EQ(e.local_name, e.name);
        EXPECT_EQ(e.local_flags, e.flags);
        EXPECT_EQ(e.local_method, e.method);
        EXPECT_EQ(e.local_dos_time, e.dos_time);
        EXPECT_EQ(e.local_crc, e.crc);
        EXPECT_EQ(e.local_csize, e.csize);
        EXPECT_EQ(e.local_usize, e.usize);
        EXPECT_EQ(e.usize, item->bytes.size());
        EXPECT_EQ(e.crc, crc_of(item->bytes));
        // The extended time stamp, with the exact time, in both extra fields.
        for (const std::string* extra : {&e.local_extra, &e.central_extra}) {
            uint8_t flags = 0;
            uint32_t t = 0;
            size_t size = 0;
            ASSERT_TRUE(timestamp_block(*extra, flags, t, size));
            EXPECT_EQ(flags, 1);
            EXPECT_EQ(size, 5u);
            EXPECT_EQ(t, static_cast<uint32_t>(mtime));
            EXPECT_EQ(extra->size(), 9u);
        }
    }
}

TEST_F(PackedTree, TextIsDeflatedAndMarkedIncompressibleDataIsStored) {
    for (const Entry& e : packed.entries) {
        SCOPED_TRACE(e.name);
        const TreeItem* item = find_item(tree, e.name);
        ASSERT_NE(item, nullptr);
        if (e.name == "docs/guide.txt") {
            EXPECT_EQ(e.method, 8);
            EXPECT_LT(e.csize, e.usize / 4);
            EXPECT_EQ(e.internal, 1);  // text
        } else if (e.name == "big.bin" || e.name.find("latin1") == 0) {
            EXPECT_EQ(e.method, 0);
            EXPECT_EQ(e.data, item->bytes);
            EXPECT_EQ(e.internal, 0);  // binary
        } else {
            // Folders, the empty file and short texts: Deflate cannot shrink them.
            EXPECT_EQ(e.method, 0);
            EXPECT_EQ(e.csize, e.usize);
            EXPECT_EQ(e.data, item->bytes);
        }
    }
}

TEST_F(PackedTree, SameInputGivesTheSameBytes) {
    // Again, with the folder's entries read in whatever order the file
    // system gives them: only the sort decides.
    std::string again = dir / "again.sfx";
    RunResult r = run_packer({"-s", stub_path(), "-z", "made by a test", again, dir / "tree"}, {{"TZ", "UTC0"}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(again) == bytes);

    // Several inputs: their order on the command line does not matter.
    make_file(dir / "one.txt", "one\n", 0644, utc(2022, 1, 1, 0, 0, 0));
    make_file(dir / "two.txt", "two\n", 0644, utc(2022, 1, 1, 0, 0, 0));
    std::string a = dir / "a.sfx", b = dir / "b.sfx";
    ASSERT_EQ(run_packer({"-s", stub_path(), a, dir / "one.txt", dir / "two.txt"}).exit_status, 0);
    ASSERT_EQ(run_packer({"-s", stub_path(), b, dir / "two.txt", dir / "one.txt"}).exit_status, 0);
    EXPECT_TRUE(read_file(a) == read_file(b));
}

TEST(PackedFile, IsExecutableAndUsesTheStubBesideThePacker) {
    TempDir dir;
    make_file(dir / "hello.txt", "hello\n");
    std::string out = dir / "hello.sfx";
    RunResult r = run_packer({out, dir / "hello.txt"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string stub_dir = packer_path().substr(0, packer_path().rfind('/'));
    std::string stub = read_file(stub_dir + "/wexorsfx-static");
    if (stub.empty()) stub = read_file(stub_dir + "/wexorsfx");
    std::string bytes = read_file(out);
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(bytes.compare(0, stub.size(), stub), 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Only the output is left: no temporary file beside it.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"hello.sfx", "hello.txt"}));
}

TEST(PackedFile, DosTimeIsLocalTimeAndTheExtendedTimeStampUtc) {
    struct Case {
        const char* tz;
        time_t mtime;
        uint32_t dos_time;
    } cases[] = {
        {"UTC0", utc(2021, 3, 4, 5, 6, 7), dos(2021, 3, 4, 5, 6, 8)},
        {"EST5", utc(2021, 3, 4, 5, 6, 7), dos(2021, 3, 4, 0, 6, 8)},
        {"JST-9", utc(2021, 12, 31, 20, 0, 0), dos(2022, 1, 1, 5, 0, 0)},
        // Before 1980: the first DOS time stamp; the exact time still goes
        // into the extra field.
        {"UTC0", utc(1975, 5, 5, 5, 5, 5), 0x00210000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.mtime));
        TempDir dir;
        make_file(dir / "f.txt", "x", 0644, c.mtime);
        RunResult r = run_packer({"-s", stub_path(), dir / "f.sfx", dir / "f.txt"}, {{"TZ", c.tz}});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        Packed p = read_packed(read_file(dir / "f.sfx"));
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0].dos_time, c.dos_time);
        uint8_t flags = 0;
        uint32_t t = 0;
        size_t size = 0;
        ASSERT_TRUE(timestamp_block(p.entries[0].local_extra, flags, t, size));
        EXPECT_EQ(t, static_cast<uint32_t>(c.mtime));
    }
}

TEST(PackedFile, LevelZeroStoresEverything) {
    TempDir dir;
    std::string text(100000, 'a');
    make_file(dir / "a.txt", text);
    for (const char* level : {"0", "1", "9"}) {
        SCOPED_TRACE(level);
        RunResult r = run_packer({"-s", stub_path(), "-l", level, dir / "a.sfx", dir / "a.txt"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        Packed p = read_packed(read_file(dir / "a.sfx"));
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.entries.size(), 1u);
        if (level[0] == '0') {
            EXPECT_EQ(p.entries[0].method, 0);
            EXPECT_EQ(p.entries[0].data, text);
        } else {
            EXPECT_EQ(p.entries[0].method, 8);
            EXPECT_LT(p.entries[0].csize, 1000u);
        }
    }
}

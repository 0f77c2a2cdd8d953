// ZIP archives given as inputs: their members are copied with their stored
// data unchanged, their attributes and times carried over (the DOS bits, and
// the mode of a member made on Unix), whether the archive stands alone or
// behind a program.
#include <gtest/gtest.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

// Members as other archivers write them: a Unix host with a mode, a DOS host
// with an attribute byte, an extended time stamp, a directory entry.
const char* const MAKE_INPUT = R"(
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    d = zipfile.ZipInfo('pkg/', date_time=(2020, 1, 2, 3, 4, 6))
    d.external_attr = 0x10
    z.writestr(d, b'')
    i = zipfile.ZipInfo('pkg/deflated.txt', date_time=(2020, 1, 2, 3, 4, 6))
    i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, b'text ' * 1000)
    u = zipfile.ZipInfo('pkg/unix-readonly.txt', date_time=(2019, 5, 6, 7, 8, 10))
    u.create_system = 3
    u.external_attr = 0o100444 << 16
    z.writestr(u, b'read only\n')
    t = zipfile.ZipInfo('stamped.bin', date_time=(2018, 1, 1, 0, 0, 0))
    t.extra = struct.pack('<HHBI', 0x5455, 5, 1, 1514768400)
    z.writestr(t, bytes(range(256)))
    h = zipfile.ZipInfo('dos-hidden.txt', date_time=(2017, 1, 1, 0, 0, 0))
    h.create_system = 0
    h.external_attr = 0x23
    z.writestr(h, b'hidden\n')
)";

uint32_t dos(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<uint32_t>(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2);
}

const Entry* find_entry(const Packed& p, const std::string& name) {
    for (const Entry& e : p.entries)
        if (e.name == name) return &e;
    return nullptr;
}

uint32_t extended_time(const Entry& e) {
    uint8_t flags = 0;
    uint32_t t = 0;
    size_t size = 0;
    return timestamp_block(e.local_extra, flags, t, size) ? t : 0;
}

}  // namespace

TEST(PackerArchiveInput, MembersAreCopiedWithTheirAttributesAndTimes) {
    TempDir dir;
    RunResult py = run_python(MAKE_INPUT, {dir / "in.zip"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    Packed in = read_packed(read_file(dir / "in.zip"));
    ASSERT_TRUE(in.ok) << in.error;
    make_dir(dir / "more");
    make_file(dir / "more/note.txt", "beside the archive\n", 0644, utc(2022, 2, 2, 2, 2, 2));

    RunResult r = run_packer({"-s", stub_path(), dir / "out.sfx", dir / "in.zip", dir / "more"}, {{"TZ", "UTC0"}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    Packed out = read_packed(read_file(dir / "out.sfx"));
    ASSERT_TRUE(out.ok) << out.error;

    std::vector<std::string> names;
    for (const Entry& e : out.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"dos-hidden.txt", "note.txt", "pkg/", "pkg/deflated.txt",
                                               "pkg/unix-readonly.txt", "stamped.bin"}));
    struct Want {
        const char* name;
        uint16_t made_by;
        uint32_t attributes;
        uint32_t dos_time;
        uint32_t unix_time;
    } wants[] = {
        {"dos-hidden.txt", 20, 0x23, dos(2017, 1, 1, 0, 0, 0), static_cast<uint32_t>(utc(2017, 1, 1, 0, 0, 0))},
        // Made on Unix without a mode: as made on DOS.
        {"pkg/", 20, 0x10, dos(2020, 1, 2, 3, 4, 6), static_cast<uint32_t>(utc(2020, 1, 2, 3, 4, 6))},
        // zipfile gives members without a mode the permissions 0600 (no
        // type): writable, and the mode goes along as it is.
        {"pkg/deflated.txt", 0x0314, 0x01800020, dos(2020, 1, 2, 3, 4, 6),
         static_cast<uint32_t>(utc(2020, 1, 2, 3, 4, 6))},
        // Mode 0444 on a Unix host: read-only.
        {"pkg/unix-readonly.txt", 0x0314, (0100444u << 16) | 0x21, dos(2019, 5, 6, 7, 8, 10),
         static_cast<uint32_t>(utc(2019, 5, 6, 7, 8, 10))},
        // Its own extended time stamp wins over its DOS time.
        {"stamped.bin", 0x0314, 0x01800020, dos(2018, 1, 1, 0, 0, 0), 1514768400},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const Entry* o = find_entry(out, w.name);
        const Entry* i = find_entry(in, w.name);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(o->made_by, w.made_by);
        EXPECT_EQ(o->needed, 20);
        EXPECT_EQ(o->external, w.attributes);
        EXPECT_EQ(o->dos_time, w.dos_time);
        EXPECT_EQ(extended_time(*o), w.unix_time);
        // The stored data is the input's, byte for byte.
        EXPECT_EQ(o->method, i->method);
        EXPECT_EQ(o->crc, i->crc);
        EXPECT_EQ(o->csize, i->csize);
        EXPECT_EQ(o->usize, i->usize);
        EXPECT_TRUE(o->data == i->data);
    }
    EXPECT_EQ(find_entry(out, "pkg/deflated.txt")->method, 8);
}

TEST(PackerArchiveInput, ArchivesBehindAProgramAreReadWithOrWithoutAdjustedOffsets) {
    TempDir dir;
    RunResult py = run_python(MAKE_INPUT, {dir / "in.zip"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    ASSERT_EQ(run_packer({"-s", stub_path(), dir / "plain.sfx", dir / "in.zip"}).exit_status, 0);
    std::string plain = read_file(dir / "plain.sfx");

    // A packed file (offsets adjusted) read back as an archive gives every
    // member as it was: packing it again gives the same bytes.
    write_file(dir / "packed.zip", plain);
    RunResult r = run_packer({"-s", stub_path(), dir / "again.sfx", dir / "packed.zip"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "again.sfx") == plain);

    // The stub and the archive put together by concatenation (offsets count
    // from the archive's own start): found through the bytes in front.
    write_file(dir / "joined.zip", stub_bytes() + read_file(dir / "in.zip"));
    r = run_packer({"-s", stub_path(), dir / "joined.sfx", dir / "joined.zip"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "joined.sfx") == plain);
}

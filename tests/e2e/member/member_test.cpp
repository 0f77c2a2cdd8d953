// Testing and piping members end to end: the built stub with archives
// appended to it, run as a user would run the self-extracting file.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

// Text that Deflate codes with dynamic tables; deterministic.
std::string text_data(size_t n, uint32_t seed = 1) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, ",
                                  "eta ", "theta.\n", "iota ", "kappa "};
    std::string s;
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 10];
    }
    s.resize(n);
    return s;
}

// Bytes that do not compress.
std::string noise(size_t n, uint32_t seed = 7) { return zipb::noise(n, seed); }

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char* format, ...) {
    char buffer[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    return buffer;
}

std::string progress(const char* verb, const std::string& name, const char* label = "",
                     const char* line_end = "") {
    return printf_string("%8sing: %-22s  %s%s", verb, name.c_str(), label, line_end);
}

std::string tested_ok(const std::string& name) { return progress("test", name) + " OK\n"; }

const size_t STUB_SIZE = stub_bytes().size();

struct Sfx {
    TempDir dir;
    std::string path;
    std::string bytes;  // the archive part
    zipb::Layout where;
};

// The archive is appended to the stub unchanged (its offsets count from its
// own start) unless it says otherwise through offset_base.
void make_sfx(Sfx& s, const zipb::Archive& a) {
    s.bytes = zipb::build_string(a, &s.where);
    s.path = write_sfx(s.dir.path(), "app.sfx", s.bytes);
    ASSERT_FALSE(s.path.empty());
}

RunResult run(const Sfx& s, std::vector<std::string> args) {
    RunOptions o;
    o.program = s.path;
    o.args = std::move(args);
    return run_stub(o);
}

// What follows the banner line.
std::string after_banner(const std::string& out) {
    EXPECT_EQ(out.rfind("WexorSFX ", 0), 0u) << out.substr(0, 200);
    size_t nl = out.find('\n');
    return nl == std::string::npos ? std::string() : out.substr(nl + 1);
}

// --- good members ------------------------------------------------------------

std::vector<zipb::Member> good_members() {
    using zipb::deflated;
    using zipb::stored;
    return {
        stored("empty.txt", ""),
        stored("one.txt", "x"),
        stored("exact.bin", noise(32768, 1)),
        stored("over.bin", noise(32769, 2)),
        stored("large.bin", noise(3 * 1024 * 1024 + 123, 3)),
        deflated("d-empty.txt", ""),
        deflated("d-one.txt", "y"),
        deflated("fixed.txt", text_data(40000, 4), 6, 4 /* Z_FIXED */),
        deflated("dynamic.txt", text_data(32768, 5)),
        deflated("d-over.txt", text_data(32769, 6)),
        deflated("large.txt", text_data(5 * 1024 * 1024 + 77, 7), 9),
        deflated("raw-blocks.bin", noise(100000, 8), 0),  // stored blocks inside Deflate
        deflated("noise.bin", noise(200000, 9)),
    };
}

class GoodMembers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sfx = new Sfx;
        zipb::Archive a;
        a.members = good_members();
        make_sfx(*sfx, a);
    }
    static void TearDownTestSuite() {
        delete sfx;
        sfx = nullptr;
    }
    static Sfx* sfx;
};
Sfx* GoodMembers::sfx = nullptr;

TEST_F(GoodMembers, TestPrintsOneOkLinePerMemberAndTheSummary) {
    RunResult r = run(*sfx, {"-t"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string want;
    for (const auto& m : good_members()) want += tested_ok(m.name);
    want += "No errors detected in compressed data of " + sfx->path + ".\n";
    EXPECT_EQ(after_banner(r.out), want);
    EXPECT_EQ(r.err, "");
    // The layout of one line, spelled out.
    EXPECT_NE(r.out.find("    testing: one.txt" + std::string(18, ' ') + "OK\n"), std::string::npos);
}

TEST_F(GoodMembers, QuietTestPrintsOnlyTheSummary) {
    RunResult r = run(*sfx, {"-t", "-q"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(after_banner(r.out), "No errors detected in compressed data of " + sfx->path + ".\n");
}

TEST_F(GoodMembers, PipeWritesExactlyTheMembersBytes) {
    RunResult r = run(*sfx, {"-p"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string want;
    for (const auto& m : good_members()) want += m.data;
    ASSERT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want);
    EXPECT_EQ(r.err, "");
}

TEST_F(GoodMembers, PipeOfOneMemberBySelection) {
    RunResult r = run(*sfx, {"-p", "over.bin"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out == noise(32769, 2));
}

TEST_F(GoodMembers, ConsoleOutputPutsEachProgressLineBeforeItsData) {
    RunResult r = run(*sfx, {"-c"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string want;
    for (const auto& m : good_members())
        want += progress(m.method == 8 ? "inflat" : "extract", m.name, "", "\r\n") + m.data + "\n";
    std::string got = after_banner(r.out);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_NE(r.out.find(" extracting: one.txt" + std::string(17, ' ') + "\r\nx\n"), std::string::npos);
}

TEST(MemberLabels, OneDashAShowsTextBinaryAndEmpty) {
    Sfx s;
    zipb::Archive a;
    a.members.push_back(zipb::deflated("t.txt", "one\ntwo\n"));
    a.members.back().internal_attributes = 1;  // marked as text
    a.members.push_back(zipb::deflated("b.bin", "one\ntwo\n"));
    a.members.push_back(zipb::stored("e.txt", ""));
    a.members.push_back(zipb::stored("s.txt", "z"));
    make_sfx(s, a);

    RunResult r = run(s, {"-c", "-a"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(after_banner(r.out), progress("inflat", "t.txt", "[text]  ", "\r\n") + "one\r\ntwo\r\n\n" +
                                       progress("inflat", "b.bin", "[binary]", "\r\n") + "one\ntwo\n\n" +
                                       progress("extract", "e.txt", "[empty] ", "\r\n") + "\n" +
                                       progress("extract", "s.txt", "[binary]", "\r\n") + "z\n");

    // Given twice, every member is converted and no label is shown.
    r = run(s, {"-c", "-aa"});
    EXPECT_EQ(r.exit_status, 0);
    std::string got = after_banner(r.out);
    EXPECT_EQ(got.find('['), std::string::npos) << got;
    EXPECT_NE(got.find(progress("inflat", "b.bin", "", "\r\n") + "one\r\ntwo\r\n\n"), std::string::npos) << got;
}

// --- damaged members ---------------------------------------------------------

struct Damage {
    const char* what;
    std::vector<std::string> args;
    // Builds the archive: a member with the damage, then "next.txt".
    void (*build)(zipb::Archive& a);
    // Fills in the damage that depends on where the records went.
    void (*after_layout)(zipb::Archive& a, const zipb::Layout& where, size_t archive_size);
    int status;
    // Expected on standard output (testing) or standard error (-p), with
    // %P for the sfx path, %S for the stub's size and %L for the damaged
    // member's local-header position in the file.
    std::string expected;
    bool next_tested = true;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

const std::string NEXT_DATA = "the next member\n";

zipb::Member with_crc(zipb::Member m, uint32_t crc) {
    m.local.crc = crc;
    m.central.crc = crc;
    return m;
}

std::string substitute(std::string s, const std::string& path, size_t local) {
    for (size_t at; (at = s.find("%P")) != std::string::npos;) s.replace(at, 2, path);
    for (size_t at; (at = s.find("%S")) != std::string::npos;) s.replace(at, 2, std::to_string(STUB_SIZE));
    for (size_t at; (at = s.find("%L")) != std::string::npos;) s.replace(at, 2, std::to_string(local));
    return s;
}

const std::string HINT =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled Wexor properly)\n";

const uint32_t HELLO_CRC = zipb::crc32_of("hello\n");

std::vector<Damage> damages() {
    std::vector<Damage> d;
    // The name's BEL byte is shown as ^G.
    d.push_back({"stored, bad CRC", {"-t"},
                 [](zipb::Archive& a) { a.members.push_back(with_crc(zipb::stored("bad\x07.txt", "hello\n"), 0x12345678)); },
                 nullptr, 2,
                 progress("test", "bad^G.txt") + printf_string(" bad CRC %08x  (should be 12345678)\n", HELLO_CRC)});
    d.push_back({"deflated, bad CRC, quiet", {"-t", "-q"},
                 [](zipb::Archive& a) {
                     a.members.push_back(with_crc(zipb::deflated("bad.txt", "hello\n"), 0xCAFEBABE));
                 },
                 nullptr, 2,
                 printf_string("%-22s  bad CRC %08x  (should be cafebabe)\n", "bad.txt", HELLO_CRC)});
    d.push_back({"deflated, bad CRC, piped", {"-p"},
                 [](zipb::Archive& a) { a.members.push_back(with_crc(zipb::deflated("bad.txt", "hello\n"), 1)); },
                 nullptr, 2, printf_string("%-22s  bad CRC %08x  (should be 00000001)\n", "bad.txt", HELLO_CRC)});
    d.push_back({"Deflate block type 3", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::deflated("bad.bin", "abc"));
                     a.members.back().raw = std::string("\x07\x00\x00", 3);
                 },
                 nullptr, 2, progress("test", "bad.bin") + "\n  error:  invalid compressed data to inflate\n"});
    d.push_back({"Deflate stream cut short", {"-t"},
                 [](zipb::Archive& a) {
                     std::string data = text_data(100000, 11);
                     a.members.push_back(zipb::deflated("cut.txt", data));
                     a.members.back().raw = zipb::deflate_raw(data).substr(0, 5000);
                 },
                 nullptr, 2, progress("test", "cut.txt") + "\n  error:  invalid compressed data to inflate\n"});
    d.push_back({"damaged Deflate, quiet", {"-t", "-q"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::deflated("bad.bin", "abc"));
                     a.members.back().raw = std::string("\x07", 1);
                 },
                 nullptr, 2, "  error:  invalid compressed data to inflate bad.bin\n"});
    d.push_back({"stored sizes differ", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::stored("sizes.txt", "abcdefg"));
                     a.members.back().local.uncompressed_size = 12;
                 },
                 nullptr, 1,
                 "sizes.txt:  ucsize 12 <> csize 7 for STORED entry\n"
                 "         continuing with \"compressed\" size value\n" +
                     tested_ok("sizes.txt")});
    d.push_back({"local method 9, central 8", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::deflated("m9.bin", "abc"));
                     a.members.back().local.method = 9;
                 },
                 nullptr, 1, progress("test", "m9.bin") + "m9.bin:  unknown compression method\n"});
    d.push_back({"local header one byte off (second member)", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::stored("first.txt", "1"));
                     a.members.push_back(zipb::stored("off.txt", "2"));
                 },
                 [](zipb::Archive& a, const zipb::Layout& w, size_t) {
                     a.members[1].central.local_header_offset = (uint32_t)w.local_header[1] + 1;
                 },
                 2, "file #2:  bad zipfile offset (local header sig):  %L\n"});
    d.push_back({"local header offset past the end of the file", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::stored("first.txt", "1"));
                     a.members.push_back(zipb::stored("far.txt", "2"));
                 },
                 [](zipb::Archive& a, const zipb::Layout&, size_t size) {
                     a.members[1].central.local_header_offset = (uint32_t)size + 100000;
                 },
                 3, "file #2:  bad zipfile offset (lseek):  %L\n"});
    d.push_back({"local header offset just past the end of the file", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::stored("first.txt", "1"));
                     a.members.push_back(zipb::stored("far.txt", "2"));
                 },
                 [](zipb::Archive& a, const zipb::Layout&, size_t size) {
                     // Inside the last block of the file, so that the block reads.
                     size_t end = STUB_SIZE + size;
                     if (end % 8192 == 0 || end % 8192 == 8191) a.comment = "xx", size += 2;
                     a.members[1].central.local_header_offset = (uint32_t)size + 1;
                 },
                 3, "file #2:  bad zipfile offset (EOF):  %L\n"});
    d.push_back({"local header position negative", {"-t"},
                 [](zipb::Archive& a) {
                     a.members.push_back(zipb::stored("first.txt", "1"));
                     a.members.push_back(zipb::stored("neg.txt", "2"));
                     a.members.back().central.local_header_offset = 0x80000000u;
                 },
                 nullptr, 3, "error [%P]:  attempt to seek before beginning of zipfile\n" + HINT});
    return d;
}

class DamagedMember : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedMember, ReportsItAndGoesOnWithTheNextMember) {
    const Damage& c = GetParam();
    zipb::Archive a;
    c.build(a);
    a.members.push_back(zipb::stored("next.txt", NEXT_DATA));
    Sfx s;
    if (c.after_layout) {
        zipb::Layout w;
        std::string first = zipb::build_string(a, &w);
        c.after_layout(a, w, first.size());
    }
    make_sfx(s, a);
    ASSERT_FALSE(HasFatalFailure());

    // The position the messages name: the damaged member's local header as
    // the directory has it, compensated by the stub in front. For the
    // "lseek" form it is the aligned block around it.
    const zipb::Member& bad = a.members[a.members.size() - 2];
    size_t local = STUB_SIZE + (bad.central.local_header_offset ? *bad.central.local_header_offset
                                                                 : s.where.local_header[a.members.size() - 2]);
    if (c.expected.find("(lseek)") != std::string::npos) local -= local % 8192;
    std::string expected = substitute(c.expected, s.path, local);

    RunResult r = run(s, c.args);
    EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
    bool piped = c.args[0] == "-p";
    const std::string& messages = piped ? r.err : r.out;
    EXPECT_NE(messages.find(expected), std::string::npos) << "want:\n" << expected << "\ngot:\n" << messages;
    if (piped) {
        EXPECT_EQ(r.out.substr(r.out.size() - NEXT_DATA.size()), NEXT_DATA);
    } else if (c.args.size() > 1) {  // quiet: the failure and the summary only
        EXPECT_EQ(after_banner(r.out), expected + substitute("At least one error was detected in %P.\n", s.path, 0));
    } else {
        EXPECT_NE(r.out.find(tested_ok("next.txt")), std::string::npos) << r.out;
        const char* kind = c.status == 1 ? "warning-" : "";
        EXPECT_NE(r.out.find(printf_string("At least one %serror was detected in %s.\n", kind, s.path.c_str())),
                  std::string::npos)
            << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedMember, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST(DamagedMember, StoredSizesDifferPipesTheCompressedSize) {
    Sfx s;
    zipb::Archive a;
    a.members.push_back(zipb::stored("sizes.txt", "abcdefg"));
    a.members.back().local.uncompressed_size = 3;
    make_sfx(s, a);
    RunResult r = run(s, {"-p"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "abcdefg");
    EXPECT_NE(r.err.find("sizes.txt:  ucsize 3 <> csize 7 for STORED entry\n"), std::string::npos) << r.err;

    // A recorded size of 0 is repaired before the label is chosen: not "[empty] ".
    a.members.back().local.uncompressed_size = 0;
    make_sfx(s, a);
    r = run(s, {"-c", "-a"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(after_banner(r.out), progress("extract", "sizes.txt", "[binary]", "\r\n") + "abcdefg\n");
    EXPECT_NE(r.err.find("sizes.txt:  ucsize 0 <> csize 7 for STORED entry\n"), std::string::npos) << r.err;
}

// --- where the local headers are ---------------------------------------------

// Every member tests OK, no message, exit status 0.
void expect_all_ok(const Sfx& s, const std::vector<zipb::Member>& members) {
    RunResult r = run(s, {"-t"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::string want;
    for (const auto& m : members) want += tested_ok(m.name);
    want += "No errors detected in compressed data of " + s.path + ".\n";
    EXPECT_EQ(after_banner(r.out), want);
}

std::vector<zipb::Member> varied_members() {
    std::vector<zipb::Member> v;
    v.push_back(zipb::stored("s.txt", text_data(5000, 21)));
    v.push_back(zipb::deflated("d.txt", text_data(70000, 22)));
    v.push_back(zipb::stored("dd-stored.txt", text_data(9000, 23)));
    v.back().data_descriptor = true;
    v.push_back(zipb::deflated("dd-deflated.txt", text_data(50000, 24)));
    v.back().data_descriptor = true;
    v.push_back(zipb::deflated("dd-nosig.txt", text_data(3000, 25)));
    v.back().data_descriptor = true;
    v.back().descriptor_signature = false;
    v.push_back(zipb::stored("z64-stored.bin", noise(40000, 26)));
    v.back().zip64 = true;
    v.push_back(zipb::deflated("z64-deflated.txt", text_data(40000, 27)));
    v.back().zip64 = true;
    v.push_back(zipb::deflated("z64-dd.txt", text_data(20000, 28)));
    v.back().zip64 = true;
    v.back().data_descriptor = true;
    return v;
}

TEST(LocalHeaders, DescriptorsAndZip64FieldsWithUnadjustedOffsets) {
    Sfx s;
    zipb::Archive a;
    a.members = varied_members();
    make_sfx(s, a);
    expect_all_ok(s, a.members);
}

TEST(LocalHeaders, DescriptorsAndZip64FieldsWithAdjustedOffsets) {
    Sfx s;
    zipb::Archive a;
    a.members = varied_members();
    a.offset_base = (int64_t)STUB_SIZE;  // offsets count from the start of the file
    make_sfx(s, a);
    expect_all_ok(s, a.members);
    RunResult r = run(s, {"-p"});
    std::string want;
    for (const auto& m : a.members) want += m.data;
    EXPECT_TRUE(r.out == want);
}

// Builds `count` small members; `adjusted(i)` says which of them have a
// local-header offset that already counts the stub in front. Members listed
// in `padded` carry instead more filler bytes than the stub has, so that a
// position that is wrong by the stub's length lands in their data.
void many_members(Sfx& s, int count, bool (*adjusted)(int), std::vector<zipb::Member>* out = nullptr,
                  std::vector<int> padded = {}) {
    zipb::Archive a;
    for (int i = 0; i < count; ++i) {
        bool pad = std::find(padded.begin(), padded.end(), i) != padded.end();
        std::string data = pad ? std::string(STUB_SIZE + 4096, 'z') : std::string(1 + i % 7, (char)('a' + i % 26));
        a.members.push_back(zipb::stored(printf_string("m%05d", i), data));
    }
    zipb::Layout w;
    zipb::build_string(a, &w);
    for (int i = 0; i < count; ++i)
        if (adjusted(i)) a.members[i].central.local_header_offset = (uint32_t)(w.local_header[i] + STUB_SIZE);
    make_sfx(s, a);
    if (out) *out = a.members;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = 0; (at = hay.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

TEST(LocalHeaders, MembersInThreeBlocksAllTestOk) {
    Sfx s;
    std::vector<zipb::Member> members;
    many_members(s, 2 * 16384 + 3, [](int) { return false; }, &members);
    expect_all_ok(s, members);
    // Counted through a pattern, so the summary names the number tested.
    RunResult r = run(s, {"-t", "-q", "m*"});
    EXPECT_EQ(after_banner(r.out), "No errors detected in " + s.path + " for the 32771 files tested.\n");
}

// The directory is found through the compensation, but the local-header
// offsets already count the stub: the first member switches the compensation
// off for the rest of the archive. Its first member is larger than the stub,
// so that the doubly compensated position still lies inside the file.
TEST(Recompensation, OffsetsThatAlreadyCountTheStub) {
    Sfx s;
    zipb::Archive a;
    a.members.push_back(zipb::stored("big.bin", std::string(STUB_SIZE + 4096, 'z')));
    for (int i = 0; i < 4; ++i) a.members.push_back(zipb::deflated(printf_string("m%d.txt", i), text_data(3000, i)));
    a.offset_base = (int64_t)STUB_SIZE;
    zipb::Layout w;
    {
        zipb::Archive plain = a;
        plain.offset_base = 0;
        plain.end.central_dir_offset.reset();
        zipb::build_string(plain, &w);
    }
    // Only the directory's own offset counts from the archive's start.
    a.end.central_dir_offset = (uint32_t)w.central_dir;
    make_sfx(s, a);
    RunResult r = run(s, {"-t"});
    EXPECT_EQ(r.exit_status, 2);
    std::string want = printf_string("file #1:  bad zipfile offset (local header sig):  %zu\n"
                                     "  (attempting to re-compensate)\n",
                                     2 * STUB_SIZE);
    for (const auto& m : a.members) want += tested_ok(m.name);
    want += "At least one error was detected in " + s.path + ".\n";
    EXPECT_EQ(after_banner(r.out), want);
}

// After switching off on the first member, a later member whose offset does
// not count the stub switches the saved compensation back on, even in a
// later block. (The first member is larger than the stub, as above.)
TEST(Recompensation, SwitchesBackOnInALaterBlock) {
    Sfx s;
    const int count = 16384 + 3;
    std::vector<zipb::Member> members;
    // Member 1 doubly compensated, and member 16386 not compensated at all,
    // are looked for inside the filler of the first and of the 16385th.
    many_members(s, count, [](int i) { return i < 16384 + 1; }, &members, {0, 16384});
    RunResult r = run(s, {"-t"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(count_of(r.out, " OK\n"), (size_t)count);
    EXPECT_EQ(count_of(r.out, "  (attempting to re-compensate)\n"), 2u);
    EXPECT_NE(r.out.find("file #1:  bad zipfile offset (local header sig):  "), std::string::npos);
    // Member 16386 is looked for without the compensation, at its bare offset.
    EXPECT_NE(r.out.find("file #16386:  bad zipfile offset (local header sig):  "), std::string::npos) << r.out.substr(0, 400);
    EXPECT_EQ(count_of(r.out, "bad zipfile offset"), 2u);
}

// A first member whose compensated position is negative: the compensation is
// dropped at once and its bare offset tried.
TEST(Recompensation, NegativePositionOfTheFirstMember) {
    Sfx s;
    zipb::Archive a;
    a.members.push_back(zipb::stored("far.txt", "1"));
    a.members.back().central.local_header_offset = 0x80000000u - 16;  // bare offset: past the end
    a.members.push_back(zipb::stored("next.txt", NEXT_DATA));
    zipb::Layout w;
    zipb::build_string(a, &w);
    a.members[1].central.local_header_offset = (uint32_t)(w.local_header[1] + STUB_SIZE);
    make_sfx(s, a);
    RunResult r = run(s, {"-t"});
    EXPECT_EQ(r.exit_status, 3);
    std::string want = "error [" + s.path + "]:  attempt to seek before beginning of zipfile\n" + HINT +
                       "  (attempting to re-compensate)\n" +
                       printf_string("file #1:  bad zipfile offset (lseek):  %ld\n", (long)(0x80000000u - 8192)) +
                       tested_ok("next.txt");
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

}  // namespace

// Compression on several threads: a large file in pieces that form one
// Deflate stream, the same bytes whatever the number of threads, read back
// by the stub and by Python's zipfile.
#include <gtest/gtest.h>
#include <zlib.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

// The packer's piece size (tools/compression_pool.h).
constexpr size_t PIECE = 2u << 20;

std::string text_of(size_t n, uint32_t seed) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "piece ", "stream ", "block ",
                                        "window ", "\n", "core ", "thread ", "bytes "};
    std::string s;
    uint32_t x = seed * 2654435761u + 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345;
        s += words[(x >> 16) % 12];
        if ((x >> 8) % 7 == 0) s += std::to_string(x % 100000);
    }
    s.resize(n);
    return s;
}

uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

const char* const CHECK_MEMBERS = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    d = z.read(i)
    print(i.filename, i.compress_type, len(d), '%08x' % zlib.crc32(d))
)";

}  // namespace

TEST(PackerParallel, SameBytesWhateverTheThreadsAndOneValidStream) {
    TempDir dir;
    // Four pieces and a bit: text, random data (stored blocks inside the
    // stream), text again, then the short last piece.
    std::string big = text_of(PIECE, 1) + random_bytes(PIECE, 2) + text_of(PIECE, 3) + text_of(100000, 4);
    // Two pieces of random data: Deflate does not shrink it, so it goes in
    // stored after all.
    std::string noise = random_bytes(PIECE + 1000, 5);
    std::vector<TreeItem> tree = {{"big.txt", big}, {"noise.bin", noise}, {"small/", ""}};
    for (int i = 0; i < 40; ++i) tree.push_back({"small/f" + std::to_string(i) + ".txt", text_of(100 + i * 997, 10 + i)});
    build_tree(dir / "tree", tree);

    ASSERT_EQ(run_packer({"-s", stub_path(), "-j", "1", dir / "one.sfx", dir / "tree"}).exit_status, 0);
    RunResult r = run_packer({"-s", stub_path(), "--jobs", "15", dir / "many.sfx", dir / "tree"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string one = read_file(dir / "one.sfx");
    EXPECT_TRUE(one == read_file(dir / "many.sfx"));

    Packed p = read_packed(one);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.entries.at(0).name, "big.txt");
    EXPECT_EQ(p.entries[0].method, 8);
    EXPECT_EQ(p.entries[0].crc, crc_of(big));
    EXPECT_EQ(p.entries[0].usize, big.size());
    EXPECT_LT(p.entries[0].csize, big.size() * 3 / 4);
    EXPECT_EQ(p.entries[0].internal, 0);  // the random piece is not text
    ASSERT_EQ(p.entries.at(1).name, "noise.bin");
    EXPECT_EQ(p.entries[1].method, 0);
    EXPECT_TRUE(p.entries[1].data == noise);

    // The stub tests every member, and extraction gives the bytes back.
    RunOptions t;
    t.program = dir / "one.sfx";
    t.args = {"-t", "-qq"};
    RunResult tested = run_stub(t);
    EXPECT_EQ(tested.exit_status, 0) << tested.out << tested.err;
    make_dir(dir / "x");
    RunOptions x;
    x.program = dir / "one.sfx";
    x.cwd = dir / "x";
    RunResult extracted = run_stub(x);
    ASSERT_EQ(extracted.exit_status, 0) << extracted.out << extracted.err;
    EXPECT_TRUE(read_file(dir / "x/big.txt") == big);

    // And a reader made elsewhere agrees.
    RunResult py = run_python(CHECK_MEMBERS, {dir / "one.sfx"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    char line[128];
    snprintf(line, sizeof line, "big.txt 8 %zu %08x\n", big.size(), crc_of(big));
    EXPECT_EQ(py.out.find(line), 0u) << py.out;
}

// A piece after a file's first starts from the bytes before it: a file that
// repeats one block of random bytes packs as small as if it were not cut,
// whether the first cut falls inside a long match (repeated), in stored
// blocks (random data, then repeated), or where the data changes kind.
TEST(PackerParallel, PiecesReachBackIntoThePieceBeforeThem) {
    const std::string block = random_bytes(30000, 7);
    std::string repeated;
    while (repeated.size() < 3 * PIECE + 5000) repeated += block;
    const std::string noise = random_bytes(PIECE + 40000, 8);
    const struct {
        const char* name;
        std::string bytes;
        size_t most;  // the member's compressed size at most
    } cases[] = {
        // The block once, then matches of 258 bytes that take 15 bits
        // each; cut without the bytes before, each of the three pieces
        // after the first would store the block again (30 KB more each).
        {"repeated", repeated, block.size() + repeated.size() / 100},
        {"noise-then-repeated", noise + repeated, noise.size() + 1000 + block.size() + repeated.size() / 100},
        {"text-then-noise", text_of(PIECE - 9000, 9) + noise, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        build_tree(dir / "tree", {{"f", c.bytes}});
        ASSERT_EQ(run_packer({"-s", stub_path(), "-j", "1", dir / "one.sfx", dir / "tree"}).exit_status, 0);
        ASSERT_EQ(run_packer({"-s", stub_path(), "-j", "4", dir / "four.sfx", dir / "tree"}).exit_status, 0);
        std::string one = read_file(dir / "one.sfx");
        EXPECT_TRUE(one == read_file(dir / "four.sfx"));
        Packed p = read_packed(one);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0].method, 8);
        EXPECT_EQ(p.entries[0].crc, crc_of(c.bytes));
        if (c.most != 0) {
            EXPECT_LE(p.entries[0].csize, c.most);
        }

        RunOptions t;
        t.program = dir / "one.sfx";
        t.args = {"-t", "-qq"};
        RunResult tested = run_stub(t);
        EXPECT_EQ(tested.exit_status, 0) << tested.out << tested.err;
        RunResult py = run_python(CHECK_MEMBERS, {dir / "one.sfx"});
        if (py.exit_status == 127) continue;
        ASSERT_EQ(py.exit_status, 0) << py.err;
        char line[128];
        snprintf(line, sizeof line, "f 8 %zu %08x\n", c.bytes.size(), crc_of(c.bytes));
        EXPECT_EQ(py.out, line);
    }
}

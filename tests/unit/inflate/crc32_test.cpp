// CRC-32: known values, the running value over any split of a buffer, the
// table and its life, and the hardware path against the portable one and
// against zlib's.
#include "support/decoder_fixture.h"

namespace {

typedef uint32_t (*CrcFn)(uint32_t, const uint8_t*, size_t);

struct Path {
    const char* name;
    CrcFn fn;
};

std::vector<Path> paths() {
    std::vector<Path> v = {{"portable", crc32_update_portable}, {"dispatch", crc32_update}};
    if (crc32_hardware_available()) v.push_back({"hardware", crc32_update_hardware});
    return v;
}

class Crc32 : public ::testing::Test {
protected:
    TestState ts;
    void SetUp() override { ASSERT_NE(crc32_table(ts.g.dos), nullptr); }
};

const uint8_t* bytes(const char* s) { return (const uint8_t*)s; }

TEST_F(Crc32, KnownValuesAndTheEdgesOfTheInterface) {
    for (const Path& p : paths()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.fn(0, bytes("123456789"), 9), 0xCBF43926u);
        EXPECT_EQ(p.fn(0, bytes("abc"), 3), 0x352441C2u);
        EXPECT_EQ(p.fn(0, bytes(""), 0), 0u);
        EXPECT_EQ(p.fn(0x12345678u, bytes("x"), 0), 0x12345678u);  // length 0: unchanged
        EXPECT_EQ(p.fn(0x12345678u, nullptr, 10), 0u);              // null buffer: 0
        // The same digits at every alignment, short of a word and of a step.
        uint8_t buf[32 + 9];
        for (int at = 0; at < 32; at++) {
            memcpy(buf + at, "123456789", 9);
            EXPECT_EQ(p.fn(0, buf + at, 9), 0xCBF43926u) << "at " << at;
        }
    }
}

TEST_F(Crc32, TableEntriesAndLifecycle) {
    const uint32_t* t = crc32_table(ts.g.dos);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    EXPECT_EQ(crc32_table(ts.g.dos), t);  // built once

    // Out of memory: null, and the next call tries again.
    release_crc32_table(ts.g.dos);
    long before = ts.fake.allocations;
    ts.fake.fail_allocation_at = before + 1;
    EXPECT_EQ(crc32_table(ts.g.dos), nullptr);
    const uint32_t* again = crc32_table(ts.g.dos);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[255], 0x2D02EF8Du);
    release_crc32_table(ts.g.dos);
    release_crc32_table(ts.g.dos);  // twice is harmless
    ASSERT_NE(crc32_table(ts.g.dos), nullptr);
}

TEST_F(Crc32, EverySplitOfABufferGivesTheWholeBuffersValue) {
    // Long enough for the four-lane steps (2 KB) and their remainders,
    // at every start alignment.
    Bytes data = random_bytes(5000 + 16, 77);
    for (const Path& p : paths()) {
        for (int at = 0; at < 16; at += 5) {
            const uint8_t* d = data.data() + at;
            const size_t n = 5000;
            const uint32_t whole = zlib_crc(Bytes(d, d + n));
            ASSERT_EQ(p.fn(0, d, n), whole) << p.name << " at " << at;
            for (size_t s = 0; s <= n; s++) {
                uint32_t c = p.fn(p.fn(0, d, s), d + s, n - s);
                ASSERT_EQ(c, whole) << p.name << " at " << at << " split " << s;
            }
            // Three pieces, the middle one short.
            for (size_t s = 0; s + 40 <= n; s += 97) {
                for (size_t m = 0; m < 40; m += 3) {
                    uint32_t c = p.fn(p.fn(p.fn(0, d, s), d + s, m), d + s + m, n - s - m);
                    ASSERT_EQ(c, whole) << p.name << " pieces " << s << "+" << m;
                }
            }
        }
    }
}

TEST_F(Crc32, HardwareAndPortablePathsAgreeWithZlibOnAnyLengthAndAlignment) {
    Bytes data = random_bytes(70000, 78);
    uint32_t seed = 5;
    for (int i = 0; i < 400; i++) {
        size_t at = next_random(seed) % 64;
        size_t n = i < 200 ? (size_t)i : next_random(seed) % (data.size() - at);
        uint32_t start = next_random(seed);
        uint32_t want = (uint32_t)crc32(start, data.data() + at, (uInt)n);
        for (const Path& p : paths()) ASSERT_EQ(p.fn(start, data.data() + at, n), want) << p.name << " " << n;
    }
    // The switch that keeps the dispatch on the portable path.
    crc32_allow_hardware(false);
    EXPECT_EQ(crc32_update(0, data.data(), data.size()), zlib_crc(data));
    crc32_allow_hardware(true);
    EXPECT_EQ(crc32_update(0, data.data(), data.size()), zlib_crc(data));
}

TEST_F(Crc32, WithoutATableTheValueIsStillRight) {
    // Never the case in a run (the extraction driver builds the table
    // first); the update must not fail then either.
    release_crc32_table(ts.g.dos);
    Bytes data = text_like(3000, 79);
    EXPECT_EQ(crc32_update_portable(0, data.data(), data.size()), zlib_crc(data));
    EXPECT_EQ(crc32_update(0, data.data(), data.size()), zlib_crc(data));
    ASSERT_NE(crc32_table(ts.g.dos), nullptr);
}

}  // namespace

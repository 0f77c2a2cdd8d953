// CRC-32: known values, the running value over any split of a buffer, the
// table and its life, and the hardware paths (one block or two per
// multiplication) against the portable one and against zlib's.
#include <functional>

#include "support/decoder_fixture.h"

namespace {

typedef std::function<uint32_t(uint32_t, const uint8_t*, size_t)> CrcFn;

struct Path {
    const char* name;
    CrcFn fn;
};

// Each way over the table that `inf` holds.
std::vector<Path> paths(const InflateState& inf) {
    const InflateState* s = &inf;
    std::vector<Path> v = {
        {"portable",
         [s](uint32_t c, const uint8_t* p, size_t n) { return crc32_update_portable(s->crc_table, c, p, n); }},
        {"dispatch", [s](uint32_t c, const uint8_t* p, size_t n) { return crc32_update(*s, c, p, n); }}};
    if (crc32_hardware_available())
        v.push_back({"hardware", [s](uint32_t c, const uint8_t* p, size_t n) {
                         return crc32_update_hardware(s->crc_table, c, p, n);
                     }});
    if (crc32_wide_available())
        v.push_back({"wide", [s](uint32_t c, const uint8_t* p, size_t n) {
                         return crc32_update_wide(s->crc_table, c, p, n);
                     }});
    return v;
}

class Crc32 : public ::testing::Test {
protected:
    TestState ts;
    void SetUp() override { ASSERT_NE(crc32_table(ts.g, ts.g.dos), nullptr); }
    void TearDown() override { release_crc32_table(ts.g, ts.g.dos); }
};

const uint8_t* bytes(const char* s) { return (const uint8_t*)s; }

TEST_F(Crc32, KnownValuesAndTheEdgesOfTheInterface) {
    for (const Path& p : paths(ts.g)) {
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
    const uint32_t* t = crc32_table(ts.g, ts.g.dos);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    EXPECT_EQ(crc32_table(ts.g, ts.g.dos), t);  // built once

    // Out of memory: null, and the next call tries again.
    release_crc32_table(ts.g, ts.g.dos);
    long before = ts.fake.allocations;
    ts.fake.fail_allocation_at = before + 1;
    EXPECT_EQ(crc32_table(ts.g, ts.g.dos), nullptr);
    const uint32_t* again = crc32_table(ts.g, ts.g.dos);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[255], 0x2D02EF8Du);
    release_crc32_table(ts.g, ts.g.dos);
    release_crc32_table(ts.g, ts.g.dos);  // twice is harmless
    ASSERT_NE(crc32_table(ts.g, ts.g.dos), nullptr);
}

TEST(Crc32Record, EachRecordBuildsAndReleasesItsOwnTable) {
    // Two runs, each with its own service layer: each builds its table
    // through its own, and releasing one leaves the other's in use.
    TestState a, b;
    ASSERT_NE(crc32_table(a.g, a.g.dos), nullptr);
    const long before = b.fake.allocations;
    const uint32_t* t = crc32_table(b.g, b.g.dos);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(b.fake.allocations, before + 1);
    EXPECT_EQ(b.g.crc_table, t);
    release_crc32_table(a.g, a.g.dos);
    EXPECT_EQ(a.g.crc_table, nullptr);
    EXPECT_EQ(a.fake.live_allocations, 0);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    Bytes data = text_like(5000, 80);
    crc32_allow_hardware(b.g, false);
    EXPECT_EQ(crc32_update(b.g, 0, data.data(), data.size()), zlib_crc(data));
    release_crc32_table(b.g, b.g.dos);
    EXPECT_EQ(b.fake.live_allocations, 0);
}

TEST_F(Crc32, EverySplitOfABufferGivesTheWholeBuffersValue) {
    // Long enough for the four-lane steps (2 KB) and their remainders,
    // at every start alignment.
    Bytes data = random_bytes(5000 + 16, 77);
    for (const Path& p : paths(ts.g)) {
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
        for (const Path& p : paths(ts.g)) ASSERT_EQ(p.fn(start, data.data() + at, n), want) << p.name << " " << n;
    }
    // The switch that keeps the dispatch on the portable path.
    crc32_allow_hardware(ts.g, false);
    EXPECT_EQ(crc32_update(ts.g, 0, data.data(), data.size()), zlib_crc(data));
    crc32_allow_hardware(ts.g, true);
    EXPECT_EQ(crc32_update(ts.g, 0, data.data(), data.size()), zlib_crc(data));
}

TEST_F(Crc32, WithoutATableTheValueIsStillRight) {
    // Never the case in a run (the extraction driver builds the table
    // first); the update must not fail then either.
    release_crc32_table(ts.g, ts.g.dos);
    Bytes data = text_like(3000, 79);
    EXPECT_EQ(crc32_update_portable(ts.g.crc_table, 0, data.data(), data.size()), zlib_crc(data));
    EXPECT_EQ(crc32_update(ts.g, 0, data.data(), data.size()), zlib_crc(data));
    ASSERT_NE(crc32_table(ts.g, ts.g.dos), nullptr);
}

}  // namespace

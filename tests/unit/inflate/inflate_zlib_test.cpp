// The decoder against zlib's compressor: every level and strategy over
// inputs of every kind, every decoding path, from memory and through the
// input layer; and every truncation point of a few streams.
#include "support/decoder_fixture.h"

namespace {

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> inputs() {
    std::vector<Input> v;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {'x'}});
    v.push_back({"text 100000", text_like(100000, 1)});
    v.push_back({"binary 70000", binary_like(70000, 2)});
    v.push_back({"runs 50000", runs(50000, 3)});
    v.push_back({"random 40000", random_bytes(40000, 4)});
    v.push_back({"text 32767", text_like(32767, 5)});
    v.push_back({"binary 32768", binary_like(32768, 6)});
    v.push_back({"runs 32769", runs(32769, 7)});
    v.push_back({"text 65535", text_like(65535, 8)});
    v.push_back({"random 65536", random_bytes(65536, 9)});
    v.push_back({"binary 65537", binary_like(65537, 10)});
    return v;
}

struct Strategy {
    const char* name;
    int value;
};
const Strategy kStrategies[] = {
    {"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED}, {"huffman-only", Z_HUFFMAN_ONLY},
    {"rle", Z_RLE},                  {"fixed", Z_FIXED},
};

// Window-sized chunks, then the rest: the flush rhythm.
void expect_chunks_of_window(const DecodeResult& r, size_t total) {
    size_t whole = total / WINDOW_SIZE;
    ASSERT_EQ(r.chunks.size(), whole + (total % WINDOW_SIZE ? 1 : 0));
    for (size_t i = 0; i < whole; i++) EXPECT_EQ(r.chunks[i].size(), (size_t)WINDOW_SIZE);
}

TEST(InflateZlib, EveryLevelAndStrategyDecodesOnEveryPath) {
    DecoderState d;
    for (const Input& in : inputs()) {
        for (const Strategy& st : kStrategies) {
            for (int level = 0; level <= 9; level++) {
                SCOPED_TRACE(std::string(in.name) + ", " + st.name + ", level " + std::to_string(level));
                Bytes stream = zlib_deflate(in.data, level, st.value);
                uint32_t fast_runs;
                DecodeResult r = d.run_compared(stream, &fast_runs);
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(r.output() == to_string(in.data));
                EXPECT_EQ(r.crc, zlib_crc(in.data));
                EXPECT_EQ(r.errors, "");
                expect_chunks_of_window(r, in.data.size());
                // Huffman-coded data of some length is mostly decoded by the
                // fast loops (so that the comparison means something).
                if (stream.size() > 1000 && stream.size() * 10 < in.data.size() * 9) {
                    EXPECT_GT(fast_runs, 0u);
                }
            }
        }
    }
}

TEST(InflateZlib, SmallWindowsAndMemoryLevels) {
    // Encoders that reach back less far make other code shapes.
    DecoderState d;
    Bytes data = text_like(80000, 11);
    for (int bits = 9; bits <= 15; bits += 3) {
        SCOPED_TRACE("window bits " + std::to_string(bits));
        Bytes stream = zlib_deflate(data, 9, Z_DEFAULT_STRATEGY, bits);
        DecodeResult r = d.run_compared(stream);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.output() == to_string(data));
    }
}

TEST(InflateZlib, ThroughTheInputLayerAcrossRefills) {
    // Member data that starts inside a block and ends inside a later one,
    // with other bytes behind it that the decoder must not take.
    DecoderState d;
    const std::string trailing = "PK\x03\x04 the next local header";
    struct Case {
        const char* name;
        Bytes data;
        int level, strategy;
        size_t offset;
    } cases[] = {
        {"text", text_like(300000, 12), 6, Z_DEFAULT_STRATEGY, 5000},
        {"binary", binary_like(150000, 13), 9, Z_FILTERED, 8191},
        {"runs", runs(200000, 14), 1, Z_RLE, 1},
        {"random stored", random_bytes(70000, 15), 0, Z_DEFAULT_STRATEGY, 8192},
        {"random huffman", random_bytes(30000, 16), 6, Z_HUFFMAN_ONLY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = zlib_deflate(c.data, c.level, c.strategy);
        DecodeResult slow = d.run_file(stream, c.offset, trailing, INFLATE_PATH_STEP_BY_STEP);
        EXPECT_EQ(slow.status, 0);
        EXPECT_TRUE(slow.output() == to_string(c.data));
        EXPECT_EQ(slow.crc, zlib_crc(c.data));
        EXPECT_GT(slow.reads, 1);
        EXPECT_LE(slow.consumed, (long)(c.offset + stream.size()));
        for (int32_t path : fast_paths()) {
            DecodeResult fast = d.run_file(stream, c.offset, trailing, path);
            EXPECT_EQ(fast, slow) << path_name(path);
        }
    }
}

TEST(InflateZlib, EveryTruncationPointGivesTheSameResultOnEveryPath) {
    DecoderState d;
    struct Case {
        const char* name;
        Bytes data;
        int level, strategy;
    } cases[] = {
        // Output beyond one window from a short stream: flushes and
        // wrapping sources are met at many cut points.
        {"repetitive text", runs(45000, 17), 9, Z_DEFAULT_STRATEGY},
        {"text, fixed code", text_like(3000, 18), 6, Z_FIXED},
        {"text, dynamic", text_like(6000, 19), 6, Z_DEFAULT_STRATEGY},
        {"stored blocks", random_bytes(1500, 20), 0, Z_DEFAULT_STRATEGY},
    };
    for (const Case& c : cases) {
        Bytes stream = zlib_deflate(c.data, c.level, c.strategy);
        ASSERT_LT(stream.size(), 4000u) << c.name;
        for (size_t n = 0; n <= stream.size(); n++) {
            SCOPED_TRACE(std::string(c.name) + ", first " + std::to_string(n) + " of " +
                         std::to_string(stream.size()) + " bytes");
            Bytes cut(stream.begin(), stream.begin() + (long)n);
            DecodeResult r = d.run_compared(cut);
            if (n == stream.size()) {
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(r.output() == to_string(c.data));
            } else {
                // Invalid data, or the zero bits that stand for the missing
                // input ended the stream (the loss then shows in the CRC).
                EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status;
            }
        }
    }
}

}  // namespace

// Shared pieces of the decoder tests: a decoder run over an in-memory stream
// or through the real input layer over a file, with every flush, message
// and the input position recorded, and raw Deflate streams made by zlib.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "inflate/crc32.h"
#include "inflate/huffman.h"
#include "inflate/inflate.h"
#include "support/run_stub.h"
#include "support/test_state.h"
#include "output/output_flush.h"
#include "extract/member_loop.h"

using Bytes = std::vector<uint8_t>;

inline Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What the message sink saw: every normal message is one flushed chunk
// (the run sends member data to standard output), errors are messages.
struct Capture {
    std::vector<std::string> chunks;
    std::string errors;
    std::string output() const {
        std::string s;
        for (const std::string& c : chunks) s += c;
        return s;
    }
};

inline Capture*& current_capture() {
    static Capture* c = nullptr;
    return c;
}

inline int capture_sink(ConsoleState&, const char* text, int length, int flags) {
    Capture* c = current_capture();
    if (flags & MSG_ERROR)
        c->errors.append(text, (size_t)length);
    else
        c->chunks.emplace_back(text, (size_t)length);
    return 0;
}

// Everything a decoder run shows to the rest of the program.
struct DecodeResult {
    int status = -1;
    std::vector<std::string> chunks;
    std::string errors;
    uint32_t crc = 0;
    long consumed = 0;  // input bytes taken from the buffer window
    int32_t input_left = 0;
    int32_t compressed_left = 0;
    long reads = 0;  // file reads (refills) during the run
    uint32_t fast_runs = 0;  // entries into the fast loop (not compared)
    std::string output() const {
        std::string s;
        for (const std::string& c : chunks) s += c;
        return s;
    }
};

inline bool operator==(const DecodeResult& a, const DecodeResult& b) {
    return a.status == b.status && a.chunks == b.chunks && a.errors == b.errors && a.crc == b.crc &&
           a.consumed == b.consumed && a.input_left == b.input_left && a.compressed_left == b.compressed_left &&
           a.reads == b.reads;
}

inline std::ostream& operator<<(std::ostream& os, const DecodeResult& r) {
    os << "{status " << r.status << ", " << r.chunks.size() << " chunks, " << r.output().size()
       << " bytes, crc " << std::hex << r.crc << std::dec << ", errors \"" << r.errors << "\", consumed "
       << r.consumed << ", input_left " << r.input_left << ", compressed_left " << r.compressed_left << "}";
    return os;
}

// The decoder's fast paths. Wherever a test compares decoding paths, each
// of them is compared with the step-by-step path.
inline std::vector<int32_t> fast_paths() { return {INFLATE_PATH_FAST}; }

inline const char* path_name(int32_t path) { return path == INFLATE_PATH_STEP_BY_STEP ? "step by step" : "fast"; }

// A run state for the decoder: output to the capturing sink, CRC table built.
struct DecoderState {
    TestState ts;
    GlobalState& g = ts.g;
    Capture capture;
    DecoderState() {
        current_capture() = &capture;
        g.message_sink = capture_sink;
        g.to_stdout = 1;
        g.crc_table = crc32_table(g, g.dos);
    }
    ~DecoderState() {
        free_fixed_tables(g, g.dos);
        release_kept_tables(g.dos, g.kept_tables);
        release_crc32_table(g, g.dos);
        current_capture() = nullptr;
    }

    // Decodes `stream` from memory: the whole stream is in the buffer
    // window and nothing follows it, so the end of the stream is the end of
    // the member's data. The buffer is exactly as long as the stream.
    DecodeResult run(const Bytes& stream, int32_t path) {
        uint8_t* buf = (uint8_t*)malloc(stream.empty() ? 1 : stream.size());
        if (!stream.empty()) memcpy(buf, stream.data(), stream.size());
        g.input_next = buf;
        g.input_left = (int32_t)stream.size();
        g.compressed_left = 0;
        g.held_back_count = 0;
        DecodeResult r = decode(path);
        r.consumed = (long)(g.input_next - buf);
        free(buf);
        return r;
    }

    // Decodes `stream` as a member's data in an archive file, through the
    // input layer: `offset` bytes in front of it, `trailing` behind it.
    // `consumed` is then the file position of the next unread byte.
    DecodeResult run_file(const Bytes& stream, size_t offset, const std::string& trailing, int32_t decoder_path) {
        TempDir dir;
        std::string path = dir / "member.bin";
        std::string content;
        for (size_t i = 0; i < offset; i++) content.push_back((char)(i * 7 % 251));
        content += to_string(stream);
        content += trailing;
        if (!write_file(path, content)) ADD_FAILURE() << "cannot write " << path;
        std::vector<uint8_t> buffer(INPUT_BUFFER_SIZE, 0xEE);
        g.input_buffer = buffer.data();
        g.archive_fd = g.dos->open_read(path.c_str());
        g.buffer_file_offset = INPUT_NO_BLOCK;
        g.prefix_bytes = 0;
        DecodeResult r;
        if (seek_archive(g, g, g, g.dos, (int32_t)offset) != RC_OK) {
            ADD_FAILURE() << "seek failed";
            return r;
        }
        g.compressed_left = (int32_t)stream.size();
        fence_input(g);
        long reads = ts.fake.reads;
        r = decode(decoder_path);
        r.reads = ts.fake.reads - reads;
        r.consumed = (long)(g.input_next - g.input_buffer) + g.buffer_file_offset;
        unfence_input(g);
        g.dos->close(g.archive_fd);
        g.archive_fd = NO_HANDLE;
        g.input_buffer = nullptr;
        return r;
    }

    // The step-by-step path and every fast path on `stream`, each expected
    // to give what the step-by-step path gives; returns the step-by-step
    // result and, in `fast_runs`, the fewest entries into the fast loop
    // that a fast path made.
    DecodeResult run_compared(const Bytes& stream, uint32_t* fast_runs = nullptr) {
        DecodeResult slow = run(stream, INFLATE_PATH_STEP_BY_STEP);
        EXPECT_EQ(slow.fast_runs, 0u);
        if (fast_runs) *fast_runs = UINT32_MAX;
        for (int32_t path : fast_paths()) {
            DecodeResult r = run(stream, path);
            EXPECT_EQ(r, slow) << path_name(path);
            if (fast_runs && r.fast_runs < *fast_runs) *fast_runs = r.fast_runs;
        }
        return slow;
    }

    DecodeResult decode(int32_t path) {
        capture.chunks.clear();
        capture.errors.clear();
        g.output_crc = 0;
        g.write_failure = WRITE_FAILURE_NONE;
        g.new_member_output = 1;
        g.inflate_path = path;
        DecodeResult r;
        const uint32_t runs = g.inflate_fast_runs;
        // The decoder as the member loop runs it: the archive input in, the
        // output flush out.
        MemberStreams streams{&g, &g, &g, g.dos, &g, &g, &g, &g, g.current_entry};
        r.status = inflate(g, g, g.dos, member_data_streams(streams));
        r.fast_runs = g.inflate_fast_runs - runs;
        r.chunks = capture.chunks;
        r.errors = capture.errors;
        r.crc = g.output_crc;
        r.input_left = g.input_left;
        r.compressed_left = g.compressed_left;
        return r;
    }
};

// Raw Deflate by zlib (no header), level 0..9, strategy Z_DEFAULT_STRATEGY,
// Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE or Z_FIXED.
inline Bytes zlib_deflate(const Bytes& in, int level, int strategy, int window_bits = 15) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -window_bits, 8, strategy) != Z_OK) abort();
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = (Bytef*)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline uint32_t zlib_crc(const Bytes& b) { return (uint32_t)crc32(0, b.data(), (uInt)b.size()); }

// Deterministic test inputs.
inline uint32_t next_random(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

inline Bytes text_like(size_t n, uint32_t seed) {
    static const char* words[] = {"the ", "of ", "and ", "archive ", "member ", "window ", "stub ",
                                  "deflate ", "table ", "code ", "length ", "distance ", "a ", "is ",
                                  "\n", "\r\n", "data, ", "bytes. ", "zero ", "Huffman "};
    Bytes b;
    while (b.size() < n) {
        const char* w = words[next_random(seed) % 20];
        for (const char* p = w; *p && b.size() < n; p++) b.push_back((uint8_t)*p);
    }
    return b;
}

inline Bytes binary_like(size_t n, uint32_t seed) {
    Bytes b;
    while (b.size() < n) {
        uint32_t r = next_random(seed);
        switch (r % 4) {
            case 0:  // little-endian counters
                for (int i = 0; i < 4; i++) b.push_back((uint8_t)((b.size() / 4) >> (8 * i)));
                break;
            case 1:  // zero padding
                for (uint32_t i = 0; i < (r >> 4) % 24; i++) b.push_back(0);
                break;
            case 2:  // a few "opcodes"
                b.push_back((uint8_t)(0x48 + (r >> 5) % 8));
                b.push_back((uint8_t)(0x89 + (r >> 9) % 3));
                break;
            default:
                b.push_back((uint8_t)(r >> 12));
        }
    }
    b.resize(n);
    return b;
}

inline Bytes runs(size_t n, uint32_t seed) {
    Bytes b;
    while (b.size() < n) {
        uint32_t r = next_random(seed);
        size_t len = 1 + (r >> 3) % 300;
        uint8_t v = (uint8_t)(r >> 20);
        // Runs of one byte and of short periods.
        int period = 1 + (int)((r >> 11) % 7);
        uint8_t pat[8];
        for (int i = 0; i < period; i++) pat[i] = (uint8_t)(v + i * 37);
        for (size_t i = 0; i < len; i++) b.push_back(pat[i % period]);
    }
    b.resize(n);
    return b;
}

inline Bytes random_bytes(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)next_random(seed);
    return b;
}

// Throughput of the stub's decoder and CRC-32 against zlib and libdeflate,
// measured in one run on the same data.
//
//   codec_bench [--reps N] [--quick] [--only NAME] [--no-crc] [FILE ...]
//
// Inflate: every corpus is a list of members, each compressed by zlib
// (raw Deflate, level 6). Per member:
//   wexor       inflate() into the 32 KB window; the flush computes the CRC
//               and drops the bytes (a run with -t does exactly this)
//   zlib        raw inflate() into a 32 KB buffer, crc32() over each piece
//   libdeflate  libdeflate_deflate_decompress() of the whole member into a
//               buffer, then libdeflate_crc32()
// MB/s of decompressed output. CRC-32 alone over a 32 KB buffer: the stub's
// routine with its hardware path and with its portable path, zlib crc32(),
// libdeflate_crc32(); GB/s. Each figure is the median of N repetitions
// (default 11), the contenders interleaved within each repetition.
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inflate/crc32.h"
#include "inflate/huffman.h"
#include "inflate/inflate.h"
#include "core/global_state.h"
#include "platform/posix_services.h"
#include "driver/options.h"
#include "output/output_flush.h"
#include "input/input.h"
#include "extract/member_loop.h"

namespace {

using Bytes = std::vector<uint8_t>;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Sorts its own copy, so the caller's times keep their order. With an even count it takes the
// upper of the two middle values: four times 1, 2, 3, 4 give v[2] = 3. The vector must not be
// empty; main's lower bound of 1 on reps sees to that.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// --- deterministic corpora ---------------------------------------------------

struct Rng {
    uint64_t s;
    // The + 1 turns seed 0 into state 1. A state of 0 would stay 0 through every shift and xor
    // below, and the generator would return nothing but zeros.
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    // Gives 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Prose from a Zipf-like vocabulary, lines wrapped near 72 columns.
Bytes text_corpus(size_t n, uint64_t seed) {
    Rng r(seed);
    std::vector<std::string> vocab;
    const char* syll[] = {"al", "be", "con", "de", "en", "for", "ge", "in", "ka", "lo", "men", "ne",
                          "or", "pre", "qu", "re", "st", "ti", "un", "ver", "wa", "x", "ya", "ze"};
    for (int i = 0; i < 4000; i++) {
        std::string w;
        int k = 1 + (int)r.below(4);
        // The 24 has to match the number of entries in syll.
        for (int j = 0; j < k; j++) w += syll[r.below(24)];
        vocab.push_back(w);
    }
    Bytes b;
    size_t col = 0;
    while (b.size() < n) {
        // Zipf-like: small indices much more often.
        uint32_t u = r.below(1u << 20);
        // The cube of a uniform fraction picks the word. A draw at one half gives 4000 * 0.125 =
        // 500, so half of the words written come from the first 500 of the vocabulary's 4000,
        // which gives the compressor frequent repeats.
        size_t idx = (size_t)((double)vocab.size() * ((double)u / (1u << 20)) * ((double)u / (1u << 20)) *
                              ((double)u / (1u << 20)));
        const std::string& w = vocab[idx % vocab.size()];
        b.insert(b.end(), w.begin(), w.end());
        col += w.size();
        uint32_t p = r.below(20);
        if (p == 0) {
            b.push_back('.');
            col++;
        } else if (p == 1) {
            b.push_back(',');
            col++;
        }
        // A line is broken after the word that carries it past column 72, not before it, so lines
        // end somewhat beyond 72.
        if (col > 72) {
            b.push_back('\n');
            col = 0;
        } else {
            b.push_back(' ');
            col++;
        }
    }
    // The last word usually overshoots; cutting here makes the corpus exactly n bytes.
    b.resize(n);
    return b;
}

// Machine-code-like: a weighted pool of instruction encodings, tables of
// little-endian pointers, strings and zero padding.
Bytes binary_corpus(size_t n, uint64_t seed) {
    Rng r(seed);
    std::vector<Bytes> pool;
    for (int i = 0; i < 300; i++) {
        Bytes ins;
        // An encoding has 1 to 7 bytes. Its first byte lies in 0x40 to 0x4F and the rest are
        // random, so repeats come from reusing whole pool entries.
        int len = 1 + (int)r.below(7);
        for (int j = 0; j < len; j++) ins.push_back((uint8_t)(j == 0 ? 0x40 + r.below(16) : r.below(256)));
        pool.push_back(ins);
    }
    Bytes b;
    uint64_t base = 0x401000;
    while (b.size() < n) {
        // The shares are by block, not by byte: 70% runs of 32 instructions, 15% tables of 16
        // pointers, 10% strings, 5% zero padding.
        uint32_t kind = r.below(100);
        if (kind < 70) {
            for (int k = 0; k < 32; k++) {
                uint32_t u = r.below(1000);
                // Squaring u favours the low entries. For u = 500, 250 / 3 = 83 plus 500 % 3 = 2
                // gives entry 85. The largest index possible is 99 + 2 = 101, inside the pool of
                // 300.
                const Bytes& ins = pool[(u * u / 1000) % pool.size() / 3 + (u % 3)];
                b.insert(b.end(), ins.begin(), ins.end());
            }
        } else if (kind < 85) {
            for (int k = 0; k < 16; k++) {
                // Pointers are multiples of 16 from 0x401000 to 0x500FF0, so the upper five of
                // their eight bytes are zero and the tables compress well without being constant.
                uint64_t v = base + r.below(65536) * 16;
                for (int j = 0; j < 8; j++) b.push_back((uint8_t)(v >> (8 * j)));
            }
        } else if (kind < 95) {
            int len = 4 + (int)r.below(20);
            for (int j = 0; j < len; j++) b.push_back((uint8_t)('a' + r.below(26)));
            b.push_back(0);
        } else {
            b.insert(b.end(), 16 + r.below(200), 0);
        }
    }
    b.resize(n);
    return b;
}

// Logs with few varying fields, byte runs and repeated blocks.
Bytes repetitive_corpus(size_t n, uint64_t seed) {
    Rng r(seed);
    Bytes b;
    char line[160];
    unsigned t = 0;
    while (b.size() < n) {
        uint32_t kind = r.below(10);
        if (kind < 7) {
            // The longest line fits easily in the 160 bytes, so len is the true length and the
            // terminator is left out of the corpus. t advances one second per line, which changes
            // few characters between neighbours.
            int len = snprintf(line, sizeof line, "2024-01-01 12:%02u:%02u INFO worker-%u request ok id=%u\n",
                               (t / 60) % 60, t % 60, r.below(4), 1000 + r.below(50));
            t++;
            b.insert(b.end(), line, line + len);
        } else if (kind < 9) {
            b.insert(b.end(), 50 + r.below(2000), (uint8_t)r.below(3));
        } else if (b.size() > 4096) {
            // Starts 1 to 4000 bytes before the end; the size test above keeps this from going
            // below zero. While the corpus is still that short, the draw adds nothing and the loop
            // draws again.
            size_t from = b.size() - 1 - r.below(4000);
            size_t len = 100 + r.below(1000);
            // Copies by index, a byte at a time, because push_back may move the storage and the
            // source may run into bytes just appended. Starting 1 byte back, for example, repeats
            // the last byte len times.
            for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
        }
    }
    b.resize(n);
    return b;
}

// One draw per byte leaves Deflate almost nothing to shorten, so this corpus mainly times the
// handling of data that does not compress.
Bytes random_corpus(size_t n, uint64_t seed) {
    Rng r(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)r.next();
    return b;
}

// What each contender is given: a raw Deflate stream, with the length and zlib CRC-32 of the
// original data to check the result against.
struct Member {
    Bytes compressed;
    size_t size;
    uint32_t crc;
};

// The two totals feed the MB/s and ratio columns. add_member keeps them in step with the list, so
// members should be added through it.
struct Corpus {
    std::string name;
    std::vector<Member> members;
    size_t total = 0, compressed = 0;
};

// Compresses in a single deflate() call. Lengths go through uInt, so data must stay below 4 GiB.
// The zeroed z_stream selects zlib's default allocator, and the negative window bits ask for a raw
// stream without zlib header or trailer.
Member compress_member(const Bytes& data, int level) {
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Member m;
    // deflateBound() gives room for the worst case, so Z_FINISH must end the stream in one call;
    // any other result aborts the benchmark.
    m.compressed.resize(deflateBound(&z, data.size()) + 16);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = m.compressed.data();
    z.avail_out = (uInt)m.compressed.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    // The contenders take compressed.size() as their input length, so the spare room has to be cut
    // off.
    m.compressed.resize(z.total_out);
    deflateEnd(&z);
    m.size = data.size();
    m.crc = (uint32_t)crc32(0, data.data(), (uInt)data.size());
    return m;
}

void add_member(Corpus& c, const Bytes& data) {
    c.members.push_back(compress_member(data, 6));
    c.total += data.size();
    c.compressed += c.members.back().compressed.size();
}

// --- contenders -----------------------------------------------------------------

GlobalState* g_state;

// Points the stub's input straight at each member in memory, so no file reading is timed. The CRC
// has to start from 0 for each member because the flush carries it on from window to window.
// input_left is an int32_t, which limits a compressed member to less than 2 GiB.
bool run_wexor(const Corpus& c) {
    GlobalState& g = *g_state;
    for (const Member& m : c.members) {
        g.input_next = (uint8_t*)m.compressed.data();
        g.input_left = (int32_t)m.compressed.size();
        g.compressed_left = 0;
        g.output_crc = 0;
        // The decoder as the member loop runs it.
        MemberStreams streams{&g, &g, &g, g.dos, &g, &g, &g, &g, g.current_entry};
        // The argument types select the stub's inflate() here; run_zlib calls zlib's function of
        // the same name with a z_stream pointer.
        if (inflate(g, g, g.dos, member_data_streams(streams)) != 0 || g.output_crc != m.crc) return false;
    }
    return true;
}

// Set up once in main and reset for each member, so zlib's allocations stay out of the times.
z_stream g_zlib;
uint8_t g_zlib_out[32768];

// Decodes piece by piece. A member of 100,000 bytes gives three full pieces, 98,304 bytes, and a
// last one of 1,696; the CRC covers just what each call produced.
bool run_zlib(const Corpus& c) {
    for (const Member& m : c.members) {
        inflateReset(&g_zlib);
        g_zlib.next_in = (Bytef*)m.compressed.data();
        g_zlib.avail_in = (uInt)m.compressed.size();
        uLong crc = crc32(0, nullptr, 0);
        int r;
        do {
            g_zlib.next_out = g_zlib_out;
            g_zlib.avail_out = sizeof g_zlib_out;
            r = inflate(&g_zlib, Z_NO_FLUSH);
            // A truncated stream ends here too: with no input left and no progress, zlib returns
            // Z_BUF_ERROR, so the loop cannot spin.
            if (r != Z_OK && r != Z_STREAM_END) return false;
            crc = crc32(crc, g_zlib_out, (uInt)(sizeof g_zlib_out - g_zlib.avail_out));
        } while (r != Z_STREAM_END);
        if ((uint32_t)crc != m.crc) return false;
    }
    return true;
}

libdeflate_decompressor* g_libdeflate;
Bytes g_libdeflate_out;

// Unlike the other two, this contender is told the output size beforehand and decodes into one
// buffer. libdeflate reports success for output shorter than the buffer when it is given a place
// for the actual length, hence the comparison of got with m.size.
bool run_libdeflate(const Corpus& c) {
    for (const Member& m : c.members) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(g_libdeflate, m.compressed.data(), m.compressed.size(),
                                          g_libdeflate_out.data(), m.size, &got) != LIBDEFLATE_SUCCESS)
            return false;
        if (got != m.size || libdeflate_crc32(0, g_libdeflate_out.data(), got) != m.crc) return false;
    }
    return true;
}

void bench_corpus(const Corpus& c, int reps) {
    size_t largest = 0;
    for (const Member& m : c.members) largest = std::max(largest, m.size);
    // Grown before the clock starts, so the largest member fits and no allocation falls inside
    // run_libdeflate's time.
    g_libdeflate_out.resize(largest + 1);
    bool (*runs[3])(const Corpus&) = {run_wexor, run_zlib, run_libdeflate};
    std::vector<double> t[3];
    for (int rep = 0; rep < reps; rep++) {
        for (int k = 0; k < 3; k++) {
            // Rotates the starting contender: repetition 0 runs 0, 1, 2 and repetition 1 runs 1,
            // 2, 0. No contender is always the one that follows the same neighbour's start or a
            // pause.
            int who = (k + rep) % 3;
            double s = now();
            if (!runs[who](c)) {
                printf("%s: contender %d FAILED\n", c.name.c_str(), who);
                exit(1);
            }
            t[who].push_back(now() - s);
        }
    }
    double mb[3];
    // MB here means 10^6 bytes: 16 MiB in 0.05 s is 16,777,216 / 0.05 / 1e6, about 335.5.
    for (int k = 0; k < 3; k++) mb[k] = (double)c.total / median(t[k]) / 1e6;
    printf("%-22s %6zu %9.1f %6.1f%%  %8.1f %8.1f %8.1f   %5.2f   %5.2f\n", c.name.c_str(), c.members.size(),
           (double)c.total / 1e6, 100.0 * (double)c.compressed / (double)c.total, mb[0], mb[1], mb[2], mb[0] / mb[1],
           mb[0] / mb[2]);
    fflush(stdout);
}

typedef uint32_t (*CrcFn)(uint32_t, const uint8_t*, size_t);
// This wrapper and the next call one particular path directly, so each is timed by itself. They
// may be called just where the matching availability test holds, and main must have set crc_table
// first.
uint32_t wexor_hardware_fn(uint32_t c, const uint8_t* p, size_t n) {
    return crc32_update_hardware(g_state->crc_table, c, p, n);
}
uint32_t wexor_wide_fn(uint32_t c, const uint8_t* p, size_t n) {
    return crc32_update_wide(g_state->crc_table, c, p, n);
}
uint32_t wexor_portable_fn(uint32_t c, const uint8_t* p, size_t n) {
    return crc32_update_portable(g_state->crc_table, c, p, n);
}
uint32_t zlib_crc_fn(uint32_t c, const uint8_t* p, size_t n) { return (uint32_t)crc32(c, p, (uInt)n); }
uint32_t libdeflate_crc_fn(uint32_t c, const uint8_t* p, size_t n) { return libdeflate_crc32(c, p, n); }

// Checks each available routine against zlib's CRC of the same buffer, then times it over many
// passes. zlib and libdeflate must remain the last two rows, since the printed ratios find them as
// count - 2 and count - 1.
void bench_crc(int reps, size_t size) {
    Bytes buf = random_corpus(size, 99);
    struct {
        const char* name;
        CrcFn f;
        bool available;
    } fns[] = {
        {"wexor hardware", wexor_hardware_fn, crc32_hardware_available()},
        {"wexor wide", wexor_wide_fn, crc32_wide_available()},
        {"wexor portable", wexor_portable_fn, true},
        {"zlib", zlib_crc_fn, true},
        {"libdeflate", libdeflate_crc_fn, true},
    };
    uint32_t want = (uint32_t)crc32(0, buf.data(), (uInt)buf.size());
    // About 256 MiB per timing: 32,768 bytes give 8192 passes. size must be neither 0 nor above
    // 256 MiB, or there would be a division by zero or no pass at all.
    const int inner = (int)((256u << 20) / size);
    const int count = (int)(sizeof fns / sizeof fns[0]);
    std::vector<double> t[sizeof fns / sizeof fns[0]];
    for (int rep = 0; rep < reps; rep++) {
        for (int k = 0; k < count; k++) {
            if (!fns[k].available) continue;
            // Runs before the clock starts, so it also brings the buffer into the cache.
            if (fns[k].f(0, buf.data(), buf.size()) != want) {
                printf("crc %s FAILED\n", fns[k].name);
                exit(1);
            }
            uint32_t acc = 0;
            double s = now();
            // Each pass starts from the CRC of the one before, which chains the calls; the test of
            // acc below then uses the result, so the compiler cannot drop the loop.
            for (int i = 0; i < inner; i++) acc = fns[k].f(acc, buf.data(), buf.size());
            t[k].push_back(now() - s);
            if (acc == 0x12345678) printf(" ");
        }
    }
    double gbs[sizeof fns / sizeof fns[0]] = {};
    for (int k = 0; k < count; k++)
        if (fns[k].available) gbs[k] = (double)size * inner / median(t[k]) / 1e9;
    printf("CRC-32 over %zu bytes, GB/s (median of %d)\n", size, reps);
    for (int k = 0; k < count; k++) {
        if (!fns[k].available) {
            printf("  %-16s   (not available on this processor)\n", fns[k].name);
            continue;
        }
        printf("  %-16s %6.2f   vs zlib %5.2f   vs libdeflate %5.2f\n", fns[k].name, gbs[k], gbs[k] / gbs[count - 2],
               gbs[k] / gbs[count - 1]);
    }
}

// An unreadable file and an empty one both come back as an empty vector, and main skips either
// with the same message.
Bytes read_file(const char* path) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 11;
    bool quick = false, crc = true;
    const char* only = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        // An option that lacks its value, or an unknown one, falls through to the file list and is
        // later reported as a file that cannot be read.
        if (!strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--quick"))
            quick = true;
        else if (!strcmp(argv[i], "--no-crc"))
            crc = false;
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (reps < 1) reps = 1;

    static GlobalState state;
    // Has to come before the settings below, since init_state clears the state. The CRC table in
    // turn must exist before a contender runs.
    init_state(state, posix_services());
    state.test_only = 1;  // the flush keeps the CRC and drops the bytes
    state.crc_table = crc32_table(state, state.dos);
    g_state = &state;
    // -15 selects raw Deflate, matching the streams compress_member makes.
    inflateInit2(&g_zlib, -15);
    g_libdeflate = libdeflate_alloc_decompressor();

    const size_t big = quick ? (2u << 20) : (16u << 20);
    std::vector<Corpus> corpora;
    // (--quick: smaller corpora, for a look; --only: corpora whose name
    // contains NAME; --no-crc: no CRC table)
    corpora.push_back(Corpus{"text-like", {}, 0, 0});
    add_member(corpora.back(), text_corpus(big, 1));
    corpora.push_back(Corpus{"binary-like", {}, 0, 0});
    add_member(corpora.back(), binary_corpus(big, 2));
    corpora.push_back(Corpus{"highly compressible", {}, 0, 0});
    add_member(corpora.back(), repetitive_corpus(big, 3));
    corpora.push_back(Corpus{"incompressible", {}, 0, 0});
    add_member(corpora.back(), random_corpus(big / 2, 4));
    {
        corpora.push_back(Corpus{"many small members", {}, 0, 0});
        Rng r(5);
        size_t total = 0;
        while (total < big / 2) {
            // Members of 1024 to 8192 bytes, so the cost of starting a member and building its
            // tables weighs more than in the large corpora. The running total goes into the seed,
            // giving each member different contents.
            size_t n = 1024 + r.below(7169);
            uint32_t kind = r.below(10);
            Bytes m = kind < 5   ? text_corpus(n, 100 + total)
                      : kind < 8 ? binary_corpus(n, 200 + total)
                      : kind < 9 ? repetitive_corpus(n, 300 + total)
                                 : random_corpus(n, 400 + total);
            add_member(corpora.back(), m);
            total += n;
        }
    }
    for (const char* f : files) {
        Bytes b = read_file(f);
        if (b.empty()) {
            printf("%s: cannot read or empty, skipped\n", f);
            continue;
        }
        const char* slash = strrchr(f, '/');
        corpora.push_back(Corpus{slash ? slash + 1 : f, {}, 0, 0});
        add_member(corpora.back(), b);
    }

    printf("inflate + CRC-32, MB/s of output (median of %d), zlib level 6 input; hardware CRC %s\n", reps,
           crc32_hardware_available() ? "on" : "not available");
    printf("%-22s %6s %9s %7s  %8s %8s %8s   %5s   %5s\n", "corpus", "memb", "MB", "ratio", "wexor", "zlib",
           "libdefl", "/zlib", "/libd");
    // The name filter applies here, after the corpora are built, so --only shortens the measuring
    // but not the preparation.
    for (const Corpus& c : corpora)
        if (!only || strstr(c.name.c_str(), only)) bench_corpus(c, reps);
    if (crc) {
        printf("\n");
        bench_crc(reps, 32768);
    }

    inflateEnd(&g_zlib);
    libdeflate_free_decompressor(g_libdeflate);
    free_fixed_tables(state, state.dos);
    release_kept_tables(state.dos, state.kept_tables);
    release_crc32_table(state, state.dos);
    return 0;
}

// Ways of taking stored member data from the archive file, timed against
// each other on one file: the copy through a window that the stub makes
// (read() a window at a time, CRC-32 from the window), against reading the
// file's pages through mappings, with and without the copy. The CRC is the
// stub's own routine; nothing else of the stub runs, so a way that wins
// here still has to win in a whole run of the stub.
//
//   archive_read_bench [--reps R] [--out DIR] FILE
//
// Testing ways (CRC only):
//   read W          read() W bytes at a time into a buffer, CRC over it
//   map P           mmap(MAP_POPULATE) of the next P bytes, CRC straight
//                   from the mapping, munmap: no copy at all, P bytes of
//                   the archive resident at a time
//   slide P         one mapping of the whole file (MADV_SEQUENTIAL); each
//                   piece of P filled in at once (MADV_POPULATE_READ), CRC,
//                   dropped again (MADV_DONTNEED)
// Extracting ways, with --out (CRC, then the bytes written to a new file in
// DIR, a window per write):
//   read+write      read() into the window, CRC, write() from it (two
//                   copies)
//   read W+write    the same with reads of W bytes
//   map+write P     CRC from a populated mapping, write() from the mapping
//                   (one copy, the kernel's)
//   map+cfr P       CRC from a populated mapping, copy_file_range() from
//                   the archive into the file (one copy, in the kernel)
//
// Each time is the median of R repetitions (default 11); within each
// repetition the ways run one after the other in an order that rotates, so
// that a slow moment of the machine hits all of them. The ratios to the
// stub's way (read 32 KiB, or read+write) are taken within each repetition;
// their median and quartiles are shown. Every way must arrive at the same
// CRC (and the written file at the archive's size), or the benchmark fails.
// Where the file lies matters: tmpfs holds it in small pages, while a file
// system with large folios can map 2 MiB at once.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/global_state.h"
#include "driver/options.h"
#include "inflate/crc32.h"
#include "platform/posix_services.h"

// Linux 5.14 and later; older C libraries do not name it.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace {

const size_t kWindow = 32768;

GlobalState g_state;
int g_fd = -1;
size_t g_size = 0;
std::string g_out_dir;
std::vector<uint8_t> g_buffer;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

uint32_t crc_of(uint32_t crc, const uint8_t* p, size_t n) { return crc32_update(g_state, crc, p, n); }

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "archive_read_bench: %s: %s\n", what, strerror(errno));
    exit(1);
}

// A new file to extract into; removed by the caller after the timing.
int new_output(std::string& path) {
    static int serial = 0;
    path = g_out_dir + "/archive_read_bench_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create the output file");
    return fd;
}

void write_all(int out, const uint8_t* p, size_t n) {
    if (write(out, p, n) != (ssize_t)n) fail("write");
}

// out < 0: testing (CRC only). `in_windows`: what one read brought is
// checked and written a window at a time, as the stub's flush would.
uint32_t by_read(size_t piece, int out, bool in_windows = false) {
    uint32_t crc = 0;
    for (off_t at = 0;;) {
        ssize_t n = pread(g_fd, g_buffer.data(), piece, at);
        if (n < 0) fail("read");
        if (n == 0) return crc;
        size_t step = in_windows ? kWindow : (size_t)n;
        for (size_t k = 0; k < (size_t)n; k += step) {
            size_t w = std::min(step, (size_t)n - k);
            crc = crc_of(crc, g_buffer.data() + k, w);
            if (out >= 0) write_all(out, g_buffer.data() + k, w);
        }
        at += n;
    }
}

enum MappedWrite { NO_WRITE, WRITE_FROM_MAPPING, COPY_FILE_RANGE };

uint32_t by_mapping(size_t piece, int out, MappedWrite how) {
    uint32_t crc = 0;
    for (size_t at = 0; at < g_size; at += piece) {
        size_t n = std::min(piece, g_size - at);
        void* m = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, g_fd, (off_t)at);
        if (m == MAP_FAILED) fail("mmap");
        const uint8_t* p = (const uint8_t*)m;
        for (size_t k = 0; k < n; k += kWindow) {
            size_t w = std::min(kWindow, n - k);
            crc = crc_of(crc, p + k, w);
            if (how == WRITE_FROM_MAPPING) write_all(out, p + k, w);
            if (how == COPY_FILE_RANGE) {
                loff_t from = (loff_t)(at + k);
                if (copy_file_range(g_fd, &from, out, nullptr, w, 0) != (ssize_t)w) fail("copy_file_range");
            }
        }
        munmap(m, n);
    }
    return crc;
}

uint32_t by_sliding_mapping(size_t piece) {
    void* m = mmap(nullptr, g_size, PROT_READ, MAP_PRIVATE, g_fd, 0);
    if (m == MAP_FAILED) fail("mmap");
    madvise(m, g_size, MADV_SEQUENTIAL);
    uint8_t* p = (uint8_t*)m;
    uint32_t crc = 0;
    for (size_t at = 0; at < g_size; at += piece) {
        size_t n = std::min(piece, g_size - at);
        if (madvise(p + at, n, MADV_POPULATE_READ) != 0) fail("madvise(MADV_POPULATE_READ)");
        for (size_t k = 0; k < n; k += kWindow) crc = crc_of(crc, p + at + k, std::min(kWindow, n - k));
        madvise(p + at, n, MADV_DONTNEED);
    }
    munmap(m, g_size);
    return crc;
}

struct Way {
    std::string name;
    bool writes;
    uint32_t (*run)(size_t piece, int out);
    size_t piece;
    std::vector<double> ms;
};

uint32_t run_read(size_t piece, int out) { return by_read(piece, out); }
uint32_t run_read_write_windows(size_t piece, int out) { return by_read(piece, out, true); }
uint32_t run_map(size_t piece, int) { return by_mapping(piece, -1, NO_WRITE); }
uint32_t run_slide(size_t piece, int) { return by_sliding_mapping(piece); }
uint32_t run_map_write(size_t piece, int out) { return by_mapping(piece, out, WRITE_FROM_MAPPING); }
uint32_t run_map_cfr(size_t piece, int out) { return by_mapping(piece, out, COPY_FILE_RANGE); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 11;
    const char* file = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--out") && i + 1 < argc)
            g_out_dir = argv[++i];
        else if (!file && argv[i][0] != '-')
            file = argv[i];
        else {
            fprintf(stderr, "usage: archive_read_bench [--reps R] [--out DIR] FILE\n");
            return 2;
        }
    }
    if (!file) {
        fprintf(stderr, "usage: archive_read_bench [--reps R] [--out DIR] FILE\n");
        return 2;
    }
    if (reps < 1) reps = 1;
    g_fd = open(file, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (g_fd < 0 || fstat(g_fd, &st) != 0) fail(file);
    g_size = (size_t)st.st_size;
    if (g_size == 0) {
        fprintf(stderr, "archive_read_bench: %s is empty\n", file);
        return 1;
    }
    init_state(g_state, posix_services());
    g_state.crc_table = crc32_table(g_state, g_state.dos);
    g_buffer.resize(256 * 1024);

    std::vector<Way> ways = {
        {"read 32 KiB", false, run_read, kWindow, {}},
        {"read 64 KiB", false, run_read, 64 * 1024, {}},
        {"read 128 KiB", false, run_read, 128 * 1024, {}},
        {"read 256 KiB", false, run_read, 256 * 1024, {}},
        {"map 256 KiB", false, run_map, 256 * 1024, {}},
        {"map 1 MiB", false, run_map, 1024 * 1024, {}},
        {"map 2 MiB", false, run_map, 2048 * 1024, {}},
        {"slide 256 KiB", false, run_slide, 256 * 1024, {}},
        {"slide 1 MiB", false, run_slide, 1024 * 1024, {}},
    };
    if (!g_out_dir.empty()) {
        ways.push_back({"read+write", true, run_read, kWindow, {}});
        ways.push_back({"read 64 KiB+write", true, run_read_write_windows, 64 * 1024, {}});
        ways.push_back({"read 256 KiB+write", true, run_read_write_windows, 256 * 1024, {}});
        ways.push_back({"map+write 256 KiB", true, run_map_write, 256 * 1024, {}});
        ways.push_back({"map+write 1 MiB", true, run_map_write, 1024 * 1024, {}});
        ways.push_back({"map+cfr 256 KiB", true, run_map_cfr, 256 * 1024, {}});
    }

    const uint32_t want = by_read(kWindow, -1);
    for (int r = 0; r < reps; r++) {
        for (size_t i = 0; i < ways.size(); i++) {
            Way& w = ways[(i + (size_t)r) % ways.size()];
            std::string path;
            int out = w.writes ? new_output(path) : -1;
            double t0 = now();
            uint32_t crc = w.run(w.piece, out);
            double t1 = now();
            if (out >= 0) {
                struct stat os;
                if (fstat(out, &os) != 0 || (size_t)os.st_size != g_size) fail("the written file is not whole");
                close(out);
                unlink(path.c_str());
            }
            if (crc != want) {
                fprintf(stderr, "archive_read_bench: %s gave CRC %08x, not %08x\n", w.name.c_str(), crc, want);
                return 1;
            }
            w.ms.push_back((t1 - t0) * 1e3);
        }
    }

    // Ratios pair by pair, within each repetition, to the stub's way: a
    // drift of the machine's speed between repetitions does not enter them.
    printf("%s: %zu bytes, %d repetitions, CRC %08x\n", file, g_size, reps, want);
    printf("  %-20s %10s %8s %22s\n", "way", "median ms", "GB/s", "ratio: median [quartiles]");
    const Way* base = nullptr;
    for (const Way& w : ways) {
        if (!base || w.writes != base->writes) base = &w;
        std::vector<double> ratios;
        for (int r = 0; r < reps; r++) ratios.push_back(w.ms[(size_t)r] / base->ms[(size_t)r]);
        std::sort(ratios.begin(), ratios.end());
        double m = median(w.ms);
        printf("  %-20s %10.2f %8.2f %8.3f [%.3f-%.3f]\n", w.name.c_str(), m, (double)g_size / (m * 1e6),
               median(ratios), ratios[(size_t)reps / 4], ratios[(size_t)(reps * 3) / 4]);
    }
    return 0;
}

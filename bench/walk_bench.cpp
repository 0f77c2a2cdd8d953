// Cost of the walk over a large central directory: a test run (-t, quiet)
// over archives of empty stored members, the archive opened and searched as
// the stub does it, through the real service layer. The time per member must
// stay flat as the number of members grows (the walk is linear and its memory
// is one entry block of slots).
//
//   walk_bench [--members N] [--reps R]
//
// Prints, for N/4, N/2 and N members (default N = 100,000), the median of R
// runs (default 5): total milliseconds and nanoseconds per member.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/archive_search.h"
#include "core/global_state.h"
#include "platform/posix_services.h"
#include "driver/options.h"
#include "support/zip_builder.h"

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int quiet_sink(ConsoleState&, const char*, int, int) { return 0; }

std::string write_archive(size_t members) {
    zipb::Archive a;
    a.members.reserve(members);
    char name[48];
    for (size_t i = 0; i < members; ++i) {
        snprintf(name, sizeof name, "dir%03zu/m%06zu", i / 1000, i);
        a.members.push_back(zipb::stored(name, ""));
    }
    // As an archiver without Zip64 records writes it: the low 16 bits.
    a.end.entries_this_disk = a.end.total_entries = (uint16_t)(members & 0xFFFF);
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/walk_bench_" + std::to_string(getpid()) + "_" +
                       std::to_string(members) + ".zip";
    if (!zipb::write_file(path, zipb::build_string(a))) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    return path;
}

// One test run over the archive; returns seconds, checks the status.
double run_once(GlobalState& g, DosServices* dos, const std::string& path) {
    init_state(g, dos);
    g.message_sink = quiet_sink;
    g.test_only = 1;
    g.quiet = 2;
    g.select_everything = 1;
    g.archive_name = path.c_str();
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE), conversion(CONVERSION_BUFFER_SIZE);
    g.input_buffer = input.data();
    g.carry_over = g.input_buffer + ARCHIVE_BLOCK_SIZE;
    g.conversion_buffer = conversion.data();
    double t0 = now();
    int status = open_and_walk_archive(g);
    double t1 = now();
    if (status != RC_OK) {
        fprintf(stderr, "run over %s ended with status %d\n", path.c_str(), status);
        exit(1);
    }
    if (g.extra_field) dos->release(g.extra_field);
    return t1 - t0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t members = 100000;
    int reps = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--members")) members = strtoul(argv[i + 1], nullptr, 10);
        if (!strcmp(argv[i], "--reps")) reps = atoi(argv[i + 1]);
    }
    if (members < 4 || reps < 1) {
        fprintf(stderr, "usage: walk_bench [--members N>=4] [--reps R>=1]\n");
        return 2;
    }
    DosServices* dos = posix_services();
    GlobalState* g = (GlobalState*)calloc(1, sizeof(GlobalState));
    printf("%10s %10s %12s %14s\n", "members", "MB", "median ms", "ns per member");
    for (size_t n : {members / 4, members / 2, members}) {
        std::string path = write_archive(n);
        FILE* f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        double mb = (double)ftell(f) / 1e6;
        fclose(f);
        std::vector<double> times;
        run_once(*g, dos, path);  // warm the page cache
        for (int r = 0; r < reps; ++r) times.push_back(run_once(*g, dos, path));
        std::sort(times.begin(), times.end());
        double t = times[times.size() / 2];
        printf("%10zu %10.1f %12.2f %14.1f\n", n, mb, t * 1e3, t * 1e9 / (double)n);
        unlink(path.c_str());
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak resident set: %ld KB (includes the test archive built in memory)\n", usage.ru_maxrss);
    free(g);
    return 0;
}

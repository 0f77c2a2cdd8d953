/*
 * Runs the whole program inside the test process on a fresh fake state, then copies what the tests
 * compare into a FaultRun before that state is destroyed. It also builds the repeatable text and
 * the archive that the fault sweeps share.
 */
#include "fault_run.h"

#include "console/signal_handler.h"
#include "driver/run_driver.h"
#include "support/test_state.h"

FaultRun run_faulted(const std::string& program, const std::vector<std::string>& args,
                     const std::function<void(FakeServices&)>& knobs) {
    TestState t;
    // The default argument makes an empty function, and calling one would throw.
    if (knobs) knobs(t.fake);
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, so the vector must not change from here on.
    // One argument gives argc 2 and three entries, the last null.
    for (std::string& s : strings) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    FaultRun r;
    int argc = (int)strings.size();
    r.status = t.fake.run_guarded([&] { return run_program(t.g, argc, argv.data()); });
    // The state is local to this call, so the global must not refer to it afterwards.
    g_signal_state = nullptr;
    r.exited = t.fake.exited;
    if (r.exited) {
        if (t.g.output_file > HANDLE_STDERR) t.fake.close(t.g.output_file);
        if (t.g.archive_fd > HANDLE_STDERR) t.fake.close(t.g.archive_fd);
    }
    // A second call finds nothing to release after a normal end; after a
    // failed buffer allocation (which releases nothing) or an early exit it
    // frees what the process's end would.
    release_buffers(t.g);
    r.out = t.fake.out;
    r.err = t.fake.err;
    r.log = t.fake.log;
    r.allocations = t.fake.allocations;
    r.writes = t.fake.writes;
    // Read between the two releases: earlier it would count the buffers, later it would miss
    // leaks.
    r.live_after = t.fake.live_allocations;
    // What an early exit left behind (the tables of a block being decoded).
    t.fake.release_live_blocks();
    r.allocation_sizes = t.fake.allocation_sizes;
    r.reads = t.fake.read_calls;
    return r;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // Stepping by one counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

std::string sample_text(size_t size, unsigned seed) {
    static const char* words[] = {"archive ", "member ", "window ", "block ", "header ", "stub ",
                                  "deflate ", "offset ", "\n", "CRC ", "extract ", "1984 "};
    std::string s;
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        // Equal seeds give equal text, which lets tests rebuild the expected contents. Seed 1
        // becomes 1103527590; shifted, that is 16838, and modulo 12 it picks entry 2, "window ".
        s += words[(seed >> 16) % 12];
    }
    s.resize(size);
    return s;
}

zipb::Archive sweep_archive() {
    using namespace zipb;
    Archive a;
    Member alpha = stored("alpha.txt", sample_text(20000, 1));
    // The allocation sweep recognises extra fields by size, so 9, 13 and 14 must stay distinct and
    // match its list.
    alpha.central_extra = extra_timestamp(1, {1700000000});         // 9 bytes
    alpha.local_extra = extra_timestamp(3, {1700000000, 1700000001});  // 13 bytes
    Member beta = deflated("beta.txt", sample_text(70000, 2), 9);
    Member gamma = deflated("gamma", sample_text(3000, 3), 6, 4 /* fixed codes */);
    gamma.local_extra = extra_unix1(1700000000, 1700000001, "ab");  // 14 bytes
    Member sub = directory("sub");
    Member inner = stored("sub/inner.txt", "inside\n");
    Member delta = stored("delta.bin", sample_text(12000, 4));
    a.members = {alpha, beta, gamma, sub, inner, delta};
    a.prefix = std::string(kPrefixLength, 'x');
    return a;
}

std::string write_sweep_sfx(const std::string& dir, zipb::Layout* where) {
    std::string path = dir + "/sweep.sfx";
    zipb::write_file(path, zipb::build_string(sweep_archive(), where), true);
    return path;
}

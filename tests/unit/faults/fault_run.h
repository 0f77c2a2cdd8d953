// Whole runs of the program through the fake layer, started as a user
// starts it (run_program with an argument vector), over a self-extracting
// file written to a temporary directory; with every allocation, read and
// write of the run open to fault injection.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/zip_builder.h"

struct FaultRun {
    int status = -1;
    bool exited = false;      // ended through exit_process (no clean-up by design)
    std::string out, err;
    std::string log;          // the console writes of both streams, in order
    long allocations = 0, writes = 0;
    long live_after = 0;      // blocks still allocated once the run is over
    std::vector<size_t> allocation_sizes;
    std::vector<FakeServices::ReadCall> reads;
};

// Runs `program` (the self-extracting file) with these arguments after
// letting `knobs` set up the fake. release_buffers is called once more
// afterwards (and the handles closed after an early exit), as the process's
// end would; live_after is what is still allocated then.
FaultRun run_faulted(const std::string& program, const std::vector<std::string>& args,
                     const std::function<void(FakeServices&)>& knobs = nullptr);

size_t count_of(const std::string& hay, const std::string& needle);

// Text of `size` bytes that Deflate compresses well but not trivially.
std::string sample_text(size_t size, unsigned seed);

// The archive of the sweeps, behind a prefix of kPrefixLength bytes that
// holds no signature: a stored member with time stamps in its extra
// fields, a multi-window member in dynamic Deflate blocks, a small member in
// fixed-code blocks, a directory and a file in it, and a large stored member
// last, so that the central directory starts in a block of its own.
const size_t kPrefixLength = 9000;
zipb::Archive sweep_archive();
// Writes prefix and archive to dir/name; returns the path and fills `where`.
std::string write_sweep_sfx(const std::string& dir, zipb::Layout* where);

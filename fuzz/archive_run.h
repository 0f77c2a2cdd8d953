// One whole run of the program over a self-extracting file made of a fixed
// prefix (standing for the program's own code) followed by the fuzzer's
// bytes, started as a user would start it, through run_program.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_services.h"

struct ArchiveRun {
    std::vector<std::string> options;  // command-line arguments after argv[0]
    bool extract = false;              // runs in a fresh directory that it must not leave
    bool long_names = true;
};

// The bytes in front of every archive: no "PK" in them, and a length that
// is no multiple of the input block, so that offsets need compensating and
// records straddle block boundaries.
const std::string& archive_prefix();

// Runs and checks one input: aborts (a finding) when the run crashed, leaked
// memory or a handle on a normal return, or wrote outside its directory.
// Returns the exit status.
int run_archive(const uint8_t* data, size_t size, const ArchiveRun& how);

// The whole run with -t over a self-extracting file whose archive part is
// the fuzzer's input.
#include <stddef.h>
#include <stdint.h>

#include "archive_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ArchiveRun how = {{"-t"}, false, true};
    run_archive(data, size, how);
    return 0;
}

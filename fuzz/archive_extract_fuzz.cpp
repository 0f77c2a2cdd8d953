// The whole run extracting a self-extracting file whose archive part is the
// fuzzer's input, into a fresh directory that nothing may leave. The input's
// length picks one of a few command lines, so that text conversion, junked
// paths, 8.3 names, the never-replace policy and an extraction root are all
// exercised.
#include <stddef.h>
#include <stdint.h>

#include "archive_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ArchiveRun ways[] = {
        {{"-o"}, true, true},
        {{"-a", "-o"}, true, true},
        {{"-aa", "-j", "-o"}, true, true},
        {{"-n", "-L"}, true, false},
        {{"-o", "-d", "root"}, true, true},
    };
    run_archive(data, size, ways[size % 5]);
    return 0;
}

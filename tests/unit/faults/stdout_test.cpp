// Piping members through the pager when standard output fails: the failure
// ends the run with RC_DISK_FULL, and no page of the message that says so
// can pause for a key whose "q" would end the failed run with status 0.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "fault_run.h"
#include "support/run_stub.h"

TEST(StdoutFaults, PagedPipeStopsWithoutAPause) {
    TempDir dir;
    const std::string sfx = write_sweep_sfx(dir.path(), nullptr);
    FaultRun r = run_faulted(sfx, {"-p", "-M"}, [](FakeServices& f) {
        f.terminal[HANDLE_STDIN] = f.terminal[HANDLE_STDOUT] = f.terminal[HANDLE_STDERR] = true;
        f.rows = 3;  // a page of one line: every line end would pause
        f.input = "q";
        f.short_console_write_at = 1;  // the first piece of member data
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, RC_DISK_FULL) << r.err;
    EXPECT_EQ(r.err.rfind("error:  cannot write to standard output\n        ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("--More--"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "error:  "), 1u) << r.err;
}

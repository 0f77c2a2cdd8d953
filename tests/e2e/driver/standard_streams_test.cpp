// Standard output that fails: member data or a shown comment that cannot
// reach it ends the run at once with status 50 and one message naming the
// cause.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

// Text that Deflate codes in many windows.
std::string text_data(size_t n) {
    std::string s;
    for (unsigned i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919u % 100003u) + " of the text\n";
    s.resize(n);
    return s;
}

const std::string kBig = text_data(1 << 20);

std::string cannot_write(const std::string& why) {
    return "error:  cannot write to standard output\n        " + why + "\n";
}

// The first member is long and damaged near its end; the second has a bad
// CRC. A run that went on decoding after the first failed write would report
// either on standard error.
zipb::Archive damaged_archive(const std::string& comment) {
    zipb::Archive a;
    zipb::Member big = zipb::deflated("big.txt", kBig);
    std::string raw = zipb::deflate_raw(kBig);
    big.raw = raw.substr(0, raw.size() * 9 / 10);
    zipb::Member bad = zipb::deflated("bad.txt", "hello\n");
    bad.local.crc = bad.central.crc = 1;
    a.members = {big, bad};
    a.comment = comment;
    return a;
}

struct Sfx {
    TempDir dir;
    std::string plain, commented;
    Sfx() {
        plain = write_sfx(dir.path(), "plain.sfx", zipb::build_string(damaged_archive("")));
        commented = write_sfx(dir.path(), "commented.sfx",
                              zipb::build_string(damaged_archive(std::string(40000, 'c') + "\nend of comment\n")));
    }
};

}  // namespace

TEST(StandardOutput, FailedWriteEndsTheRunWithOneMessage) {
    Sfx s;
    ASSERT_FALSE(s.plain.empty());
    ASSERT_FALSE(s.commented.empty());
    struct Case {
        const char* what;
        bool commented;
        std::vector<std::string> args;
        const char* stdout_path;
        std::vector<int> closed;
        std::string err;  // all that standard error gets
    } cases[] = {
        {"-p, full device", false, {"-p"}, "/dev/full", {}, cannot_write("No space left on device")},
        {"-c, full device", false, {"-c"}, "/dev/full", {}, cannot_write("No space left on device")},
        {"-c, comment first", true, {"-c"}, "/dev/full", {}, cannot_write("No space left on device")},
        {"-z, full device", true, {"-z"}, "/dev/full", {}, cannot_write("No space left on device")},
        // A closed standard output stays closed to writes.
        {"-p, output closed", false, {"-p"}, nullptr, {1}, cannot_write("Bad file descriptor")},
        {"-z, output closed", true, {"-z"}, nullptr, {1}, cannot_write("Bad file descriptor")},
        // The message cannot be written either: the status still tells.
        {"-p, full device, error closed", false, {"-p"}, "/dev/full", {2}, ""},
        {"-p, output and error closed", false, {"-p"}, nullptr, {0, 1, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions o;
        o.program = c.commented ? s.commented : s.plain;
        o.args = c.args;
        if (c.stdout_path) o.stdout_path = c.stdout_path;
        o.closed_fds = c.closed;
        RunResult r = run_stub(o);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_status, 50) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// As `./app.sfx -p | head -c 10`: with SIGPIPE ignored the write fails with
// EPIPE and ends the run; at its default the stub dies of it as cat does.
TEST(StandardOutput, ReaderThatStopsEarly) {
    Sfx s;
    ASSERT_FALSE(s.plain.empty());
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
        RunOptions o;
        o.program = s.plain;
        o.args = {"-p"};
        o.ignore_sigpipe = ignored;
        o.stdout_read_limit = 10;
        RunResult r = run_stub(o);
        EXPECT_EQ(r.out, kBig.substr(0, 10));
        if (ignored) {
            EXPECT_EQ(r.term_signal, 0);
            EXPECT_EQ(r.exit_status, 50) << r.err;
            // Where the data broke off inside a line, the message starts a
            // fresh one.
            std::string err = r.err.rfind("\n", 0) == 0 ? r.err.substr(1) : r.err;
            EXPECT_EQ(err, cannot_write("Broken pipe"));
        } else {
            EXPECT_EQ(r.term_signal, SIGPIPE) << "status " << r.exit_status << "\n" << r.err;
            EXPECT_EQ(r.err, "");
        }
    }
}

// Standard streams that fail or were closed when the stub started: member
// data or a shown comment that cannot reach standard output ends the run at
// once with status 50 and one message naming the cause; a stream closed at
// the start lends its number to no file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>

#include <set>
#include <string>
#include <utility>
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

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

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

// Started with standard input and output (and error) closed, as daemons and
// job runners start programs: the progress lines reach no extracted file and
// the run ends as it would on a console.
TEST(ClosedStreams, ExtractedFilesStayExact) {
    const std::string a_data = "alpha\n" + text_data(70000);
    const std::string b_data = "bravo\n";
    zipb::Archive a;
    a.members = {zipb::deflated("a.txt", a_data), zipb::stored("b.txt", b_data)};
    for (const std::vector<int>& closed : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(closed.size() == 2 ? "0 and 1 closed" : "0, 1 and 2 closed");
        TempDir dir;
        const std::string sfx = write_sfx(dir.path(), "app.sfx", zipb::build_string(a));
        ASSERT_FALSE(sfx.empty());
        RunOptions o;
        o.program = sfx;
        o.args = {"-d", "out"};
        o.cwd = dir.path();
        o.closed_fds = closed;
        RunResult r = run_stub(o);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const auto& [name, data] : {std::make_pair("a.txt", a_data), std::make_pair("b.txt", b_data)}) {
            const std::string got = read_file(dir / "out" + "/" + name);
            EXPECT_TRUE(got == data) << name << ": " << got.size() << " bytes for " << data.size()
                                     << ", beginning \"" << got.substr(0, 40) << "\"";
        }
        EXPECT_EQ(names_in(dir / "out"), (std::set<std::string>{"a.txt", "b.txt"}));
    }
}

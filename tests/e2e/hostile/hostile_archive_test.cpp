// Archives built to hurt: many central entries sharing one local header,
// and sizes, counts and offsets that no real archive has. Each is handled by
// the ordinary rules (every entry is one member; a size is a 32-bit value),
// nothing hangs, and the stub's memory stays what it is for a one-member
// archive.
#include <gtest/gtest.h>

#include <ostream>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

using zipb::Archive;
using zipb::Member;

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

struct StubRun {
    int exit_status = -1;
    int term_signal = 0;
    bool timed_out = false;
    std::string out, err;
    long peak_kb = 0;  // the stub's own peak resident set (VmHWM), sampled while it runs
};

// The peak resident set of the program now running in `pid`: only its own
// (a rusage maximum would include the test process it was forked from).
long peak_of(pid_t pid) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : strtol(status.c_str() + at + 6, nullptr, 10);
}

// Runs the stub with `archive` appended, output to files, sampling its peak
// memory every millisecond until it ends.
StubRun run_sfx(const std::string& dir, const std::string& archive, const std::vector<std::string>& args,
            const std::string& cwd = std::string()) {
    StubRun r;
    const std::string program = write_sfx(dir, "hostile.sfx", archive);
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    // The file executed: the stub, or the emulator of a cross-built one.
    std::vector<std::string> strings = exec_command(program);
    const std::string executed = strings[0];
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || chdir((cwd.empty() ? dir : cwd).c_str()) != 0) _exit(126);
        dup2(in, 0), dup2(o, 1), dup2(e, 2);
        execv(executed.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    for (int waited_ms = 0;; ++waited_ms) {
        // Until the exec the child is a copy of this test: its figures are not the stub's.
        char exe[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n > 0 && std::string(exe, (size_t)n) == executed) {
            long kb = peak_of(pid);
            if (kb > r.peak_kb) r.peak_kb = kb;
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (waited_ms > 120000) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(1000);
    }
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// An archive whose first member is real and whose other `entries` central
// headers all point at that member's local header.
Archive overlapping(size_t entries, const std::string& data) {
    Archive a;
    Member real = zipb::deflated("same", data);
    real.raw = zipb::deflate_raw(data, 9, 4);  // fixed codes: no tables per member
    a.members.push_back(real);
    for (size_t i = 0; i < entries; ++i) {
        Member ghost = zipb::stored("ghost-" + std::to_string(i), "");
        ghost.omit_local = true;
        ghost.central.method = 8;
        ghost.central.local_header_offset = 0;
        ghost.central.crc = zipb::crc32_of(data);
        ghost.central.compressed_size = (uint32_t)real.raw->size();
        ghost.central.uncompressed_size = (uint32_t)data.size();
        a.members.push_back(ghost);
    }
    return a;
}

}  // namespace

// Peak memory of a test run over an archive of 2,000 entries on one local
// header: the yardstick (long enough a run to be sampled).
long baseline_peak_kb() {
    static long kb = [] {
        TempDir dir;
        return run_sfx(dir.path(), zipb::build_string(overlapping(2000, std::string(32768, '\0'))), {"-t"}).peak_kb;
    }();
    return kb;
}

// What a run may use beyond the yardstick: the rest of the walk's entry
// block (16,384 slots) and some slack, but nothing that grows with the
// archive.
const long kSlackKb = 2048;

TEST(Overlap, EveryCentralEntryOnOneLocalHeaderIsTestedWithBoundedMemory) {
    // Twenty times the yardstick's entries, in three blocks of the walk.
    const size_t entries = 40000;
    const std::string data(32768, '\0');
    TempDir dir;
    StubRun r = run_sfx(dir.path(), zipb::build_string(overlapping(entries, data)), {"-t"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Each entry is a member of its own, shown under its own central name.
    EXPECT_EQ(count_of(r.out, "    testing: same                     OK\n"), 1u);
    EXPECT_EQ(count_of(r.out, "    testing: ghost-"), entries);
    EXPECT_EQ(count_of(r.out, " OK\n"), entries + 1);
    EXPECT_NE(r.out.find("    testing: ghost-39999              OK\n"), std::string::npos);
    EXPECT_NE(r.out.find("No errors detected in compressed data of"), std::string::npos);
    ASSERT_GT(baseline_peak_kb(), 0);
    EXPECT_GT(r.peak_kb, 0);
    EXPECT_LE(r.peak_kb, baseline_peak_kb() + kSlackKb) << "yardstick " << baseline_peak_kb() << " kB";
}

TEST(Overlap, ExtractedEntriesAreWrittenUnderTheirOwnNames) {
    const size_t entries = 2000;
    const std::string data = std::string(20000, 'a') + std::string(20000, 'b');
    TempDir dir;
    const std::string into = dir / "x";
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    StubRun r = run_sfx(dir.path(), zipb::build_string(overlapping(entries, data)), {"-o"}, into);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "  inflating: ./same"), 1u) << r.out.substr(0, 300);
    EXPECT_EQ(count_of(r.out, "  inflating: ./ghost-"), entries) << r.out.substr(0, 300);
    EXPECT_EQ(read_file(into + "/same"), data);
    EXPECT_EQ(read_file(into + "/ghost-0"), data);
    EXPECT_EQ(read_file(into + "/ghost-1999"), data);
    EXPECT_LE(r.peak_kb, baseline_peak_kb() + kSlackKb);
}

namespace {

struct Absurd {
    const char* what;
    void (*damage)(Archive&);
    int status;
    const char* says;  // in standard output or standard error
    size_t ok;         // members that still test OK
};

void PrintTo(const Absurd& a, std::ostream* os) { *os << a.what; }

// Two good members, then the one the case damages (unless it damages the
// records of the whole archive).
Archive three_members() {
    Archive a;
    a.members = {zipb::stored("first", "first member\n"), zipb::deflated("second", std::string(5000, 's')),
                 zipb::stored("third", std::string(3000, 't'))};
    return a;
}

const Absurd kAbsurd[] = {
    // A compressed size past the end of the file: the data runs into the
    // directory, to the end of the file, and its CRC is wrong.
    {"huge stored size",
     [](Archive& a) {
         a.members[2].local.compressed_size = 0x7FFFFFF0u;
         a.members[2].central.compressed_size = 0x7FFFFFF0u;
     },
     2, "third:  ucsize 3000 <> csize 2147483632 for STORED entry\n", 2},
    // Sizes are signed 32-bit counts of what is left: one with its top bit
    // set is no data at all.
    {"stored size with the top bit set",
     [](Archive& a) {
         a.members[2].local.compressed_size = 0xFFFFFFF0u;
         a.members[2].central.compressed_size = 0xFFFFFFF0u;
     },
     2, " bad CRC 00000000  (should be ", 2},
    // Deflate data ends at its final block whatever size was declared.
    {"huge deflated size",
     [](Archive& a) {
         a.members[1].local.compressed_size = 0x7FFFFFF0u;
         a.members[1].central.compressed_size = 0x7FFFFFF0u;
     },
     0, "No errors detected in compressed data of", 3},
    {"huge uncompressed size",
     [](Archive& a) {
         a.members[1].local.uncompressed_size = 0xFFFFFFFFu;
         a.members[1].central.uncompressed_size = 0xFFFFFFFFu;
     },
     0, "No errors detected in compressed data of", 3},
    // A Zip64 size beyond 32 bits is all ones, with its top bit set.
    {"Zip64 size beyond 32 bits",
     [](Archive& a) {
         Member& m = a.members[2];
         m.local.compressed_size = m.local.uncompressed_size = 0xFFFFFFFFu;
         m.central.compressed_size = m.central.uncompressed_size = 0xFFFFFFFFu;
         m.local_extra = zipb::extra_zip64(1ull << 40, 1ull << 41);
         m.central_extra = m.local_extra;
     },
     2, " bad CRC 00000000  (should be ", 2},
    // An entry count the directory does not have: the walk says where it
    // ended and the members are tested.
    {"entry count too high",
     [](Archive& a) {
         a.end.total_entries = 0xFFFE;
         a.end.entries_this_disk = 0xFFFE;
     },
     3, "error:  expected central file header signature not found (file #4).\n", 3},
    // A directory larger than the file: bytes missing in front, and the
    // directory is not found before the start of the file.
    {"huge directory size", [](Archive& a) { a.end.central_dir_size = 0x7FFFFFF0u; }, 3,
     "attempt to seek before beginning of zipfile\n", 0},
    {"directory offset past the end", [](Archive& a) { a.end.central_dir_offset = 0x7FFFFFF0u; }, 3,
     "attempt to seek before beginning of zipfile\n", 0},
    // A local-header offset past the end: that member is lost, the others
    // are tested.
    {"local header offset past the end",
     [](Archive& a) { a.members[2].central.local_header_offset = 0x70000000u; }, 3, "file #3:  bad zipfile offset (", 2},
    // A name length that runs through the end record: the walk ends there,
    // and the members before are tested.
    {"central name length to the end of the file", [](Archive& a) { a.members[2].central.name_length = 0xFFFF; },
     51, ":  bad filename length (central)\n", 2},
    // A local extra field that runs past the end of the file: that member
    // is given up with the reader's status.
    {"local extra length past the end of the file", [](Archive& a) { a.members[2].local.extra_length = 0xFFFF; },
     51, "third:  bad extra field length (local)\n", 2},
};

class AbsurdValues : public testing::TestWithParam<Absurd> {};

}  // namespace

TEST_P(AbsurdValues, AreHandledByTheOrdinaryRulesWithBoundedMemory) {
    const Absurd& c = GetParam();
    Archive a = three_members();
    c.damage(a);
    TempDir dir;
    StubRun r = run_sfx(dir.path(), zipb::build_string(a), {"-t"});
    const std::string shown = r.out + r.err;
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, c.status) << shown;
    EXPECT_NE(shown.find(c.says), std::string::npos) << "missing: " << c.says << "\n" << shown;
    EXPECT_EQ(count_of(r.out, " OK\n"), c.ok) << shown;
    // Short runs may end before a sample is taken; what was seen is bounded.
    EXPECT_LE(r.peak_kb, baseline_peak_kb() + kSlackKb);
}

INSTANTIATE_TEST_SUITE_P(Table, AbsurdValues, testing::ValuesIn(kAbsurd),
                         [](const testing::TestParamInfo<Absurd>& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

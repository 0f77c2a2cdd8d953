// What the packer refuses: a clear message, a failure status, and no output
// file (nor a temporary one) left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

// A ZIP archive by Python's zipfile, then damaged on purpose.
const char* const MAKE_ZIP = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'hello hello hello hello hello\n' * 50)
    z.writestr('b.txt', 'second member\n', compress_type=zipfile.ZIP_STORED)
)";

std::string make_zip(const TempDir& dir, const std::string& name) {
    std::string path = dir / name;
    RunResult py = run_python(MAKE_ZIP, {path});
    return py.exit_status == 0 ? path : std::string();
}

void expect_refused(const TempDir& dir, const std::vector<std::string>& args, const std::string& message,
                    int status = 1) {
    std::vector<std::string> before = listing(dir.path());
    std::vector<std::string> full = {"-s", stub_path(), dir / "out.sfx"};
    full.insert(full.end(), args.begin(), args.end());
    RunResult r = run_packer(full);
    EXPECT_EQ(r.exit_status, status) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path()), before) << "something was left behind";
}

}  // namespace

TEST(PackerRefuses, BadInputs) {
    TempDir dir;
    make_dir(dir / "in");
    make_file(dir / "in/ok.txt", "fine\n");
    expect_refused(dir, {dir / "missing.txt"}, "cannot read " + (dir / "missing.txt") + ": No such file or directory");
    // A missing input after good ones still refuses the whole run.
    expect_refused(dir, {dir / "in", dir / "missing"}, "No such file or directory");
    // A link that leads back up would make the walk endless.
    ASSERT_EQ(symlink("..", (dir / "in/loop").c_str()), 0);
    expect_refused(dir, {dir / "in"}, "leads back into a folder");
    unlink((dir / "in/loop").c_str());
    // Not a file or folder.
    expect_refused(dir, {"/dev/null"}, "not a file or folder");
    // Two inputs that give the same member name.
    make_dir(dir / "other");
    make_file(dir / "other/ok.txt", "other\n");
    expect_refused(dir, {dir / "in", dir / "other"}, "two inputs give the member name ok.txt");
}

TEST(PackerRefuses, UnreadableFiles) {
    TempDir dir;
    make_dir(dir / "in");
    make_file(dir / "in/secret.txt", "secret\n", 0000);
    if (geteuid() != 0) {
        expect_refused(dir, {dir / "in"}, "cannot read " + (dir / "in/secret.txt") + ": Permission denied");
    }
    // A file that opens but cannot be read (root reads anything else).
    if (access("/proc/self/mem", F_OK) == 0) expect_refused(dir, {"/proc/self/mem"}, "cannot read /proc/self/mem");
}

TEST(PackerRefuses, OutputInsideAnInputFolderOrOverAnInput) {
    TempDir dir;
    make_dir(dir / "in");
    make_file(dir / "in/a.txt", "a\n");
    std::vector<std::string> before = listing(dir / "in");
    RunResult r = run_packer({"-s", stub_path(), dir / "in/out.sfx", dir / "in"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("lies inside the input folder"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir / "in"), before);
    // Deeper, and named through a different path.
    make_dir(dir / "in/sub");
    r = run_packer({"-s", stub_path(), dir / "in/sub/../sub/out.sfx", dir / "in/"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("lies inside the input folder"), std::string::npos) << r.err;
    // The output would replace an input file.
    r = run_packer({"-s", stub_path(), dir / "in/a.txt", dir / "in/a.txt"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "in/a.txt"), "a\n");
}

TEST(PackerRefuses, CorruptInputArchives) {
    TempDir dir;
    std::string good = make_zip(dir, "good.zip");
    if (good.empty()) GTEST_SKIP() << "no python3";
    std::string zip = read_file(good);
    ASSERT_EQ(run_packer({"-s", stub_path(), dir / "ok.sfx", good}).exit_status, 0);
    unlink((dir / "ok.sfx").c_str());
    unlink(good.c_str());

    size_t cd = zip.find(std::string("PK\x01\x02", 4));
    size_t first_data = 30 + 5;  // behind the first local header and its name "a.txt"
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"not an archive", "just some text\n", "end-of-central-directory record not found"},
        {"cut in the middle", zip.substr(0, zip.size() / 2), "end-of-central-directory record not found"},
        {"directory overwritten", zip.substr(0, cd) + std::string(4, 'X') + zip.substr(cd + 4),
         "central directory not found"},
        {"compressed data damaged", zip.substr(0, first_data) + "\xff\xff\xff" + zip.substr(first_data + 3),
         "a.zip: a.txt: damaged member"},
        {"stored data changed", zip.substr(0, zip.find("second member")) + "SECOND" +
                                    zip.substr(zip.find("second member") + 6),
         "a.zip: b.txt: damaged member: CRC-32 mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "a.zip", c.bytes);
        expect_refused(dir, {dir / "a.zip"}, c.message);
    }
}

TEST(PackerRefuses, MembersTheStubCannotExtract) {
    TempDir dir;
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('b.txt', 'bzip2 data\n')
)";
    RunResult py = run_python(script, {dir / "bz.zip"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    expect_refused(dir, {dir / "bz.zip"}, "compression method 12");
    // Encrypted: the flag is enough to refuse.
    std::string zip = read_file(dir / "bz.zip");
    unlink((dir / "bz.zip").c_str());
    size_t cd = zip.rfind(std::string("PK\x01\x02", 4));
    zip[cd + 8] |= 1;
    write_file(dir / "enc.zip", zip);
    expect_refused(dir, {dir / "enc.zip"}, "encrypted");
    unlink((dir / "enc.zip").c_str());
    // A name longer than the stub takes.
    make_file(dir / std::string(255, 'n'), "x");
    make_dir(dir / "deep");
    std::string path = dir / "deep";
    for (int i = 0; i < 3; ++i) {
        path += "/" + std::string(200, 'd');
        make_dir(path);
    }
    make_file(path + "/f", "x");
    expect_refused(dir, {dir / "deep"}, "the self-extractor takes at most 511");
}

TEST(PackerRefuses, FilesOfFourGigabytesOrMore) {
    TempDir dir;
    make_dir(dir / "in");
    std::string big = dir / "in/big.bin";
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool sparse = ftruncate(fd, 4294967296ll) == 0;
    close(fd);
    if (!sparse) GTEST_SKIP() << "the file system does not take a sparse 4 GiB file";
    // Given itself and inside a folder: refused before anything is written.
    expect_refused(dir, {big}, "file is too large (4294967296 bytes)");
    expect_refused(dir, {dir / "in"}, "smaller than 4 GiB");
    // One byte below 4 GiB is the all-ones size, which readers take as "see
    // the Zip64 block": refused too.
    ASSERT_EQ(truncate(big.c_str(), 4294967295ll), 0);
    expect_refused(dir, {big}, "file is too large (4294967295 bytes)");
}

TEST(PackerRefuses, UsageErrors) {
    TempDir dir;
    make_file(dir / "a.txt", "a\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "an OUTPUT and at least one INPUT are needed"},
        {{dir / "out.sfx"}, "an OUTPUT and at least one INPUT are needed"},
        {{"-l", "13", dir / "out.sfx", dir / "a.txt"}, "level must be 0 to 12"},
        {{"-x", dir / "out.sfx", dir / "a.txt"}, "unknown option: -x"},
        {{"-s"}, "option needs a value: -s"},
        {{"-z", std::string(65536, 'c'), dir / "out.sfx", dir / "a.txt"}, "longer than 65,535 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> before = listing(dir.path());
        RunResult r = run_packer(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: wexorpack"), std::string::npos);
        EXPECT_EQ(listing(dir.path()), before);
    }
    RunResult h = run_packer({"-h"});
    EXPECT_EQ(h.exit_status, 0);
    EXPECT_EQ(h.out.find("Usage: wexorpack [options] OUTPUT INPUT..."), 0u) << h.out;
    // A stub that is not there.
    RunResult r = run_packer({"-s", dir / "no-stub", dir / "out.sfx", dir / "a.txt"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("cannot read the stub"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.txt"}));
}

TEST(PackerRefuses, InterruptedRunLeavesNothing) {
    TempDir dir;
    make_dir(dir / "in");
    // A sparse file just below the limit takes seconds to compress: long
    // enough to interrupt the run while its temporary file exists.
    std::string big = dir / "in/zeros.bin";
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool sparse = ftruncate(fd, 4294967294ll) == 0;
    close(fd);
    if (!sparse) GTEST_SKIP() << "the file system does not take a sparse 4 GiB file";
    for (int signum : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signum);
        PtyRun run;
        RunOptions o;
        o.program = packer_path();
        o.args = {"-s", stub_path(), "-l", "1", dir / "out.sfx", dir / "in"};
        ASSERT_TRUE(run.start(o));
        bool temp_seen = false;
        for (int i = 0; i < 500 && !temp_seen; ++i) {
            temp_seen = listing(dir.path()).size() > 1;
            if (!temp_seen) usleep(10000);
        }
        ASSERT_TRUE(temp_seen) << "the packer never created its temporary file";
        ASSERT_TRUE(run.send_signal(signum));
        RunResult r = run.wait_exit(20000);
        EXPECT_EQ(r.term_signal, signum);
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"in"}));
    }
}

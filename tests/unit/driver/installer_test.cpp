// An installer's run through the fake layer: what the program is started
// with, the statuses of a start that fails and of a folder that cannot be
// made, and the folder's removal in every case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/run_driver.h"
#include "support/run_stub.h"
#include "support/test_state.h"
#include "support/zip_builder.h"

namespace {

// The block as the packer lays it out: flags, program, target, fixed
// arguments, then their length and the signature, spelt out here.
std::string run_block(const std::vector<std::string>& strings) {
    std::string b(1, '\0');
    for (const std::string& s : strings) b += s + '\0';
    uint32_t n = (uint32_t)b.size();
    b += std::string{(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
    return b + "WexorRun";
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An installer of two members that runs "./go f1", in a temporary folder
// whose parent is the test's directory.
struct InstallerFile {
    TempDir dir;
    std::string file = dir / "setup.sfx";
    InstallerFile() {
        zipb::Archive a;
        a.prefix = run_block({"./go", "", "f1"});
        a.offset_base = (int64_t)a.prefix.size();
        a.members = {zipb::stored("go", "#!/bin/sh\n"), zipb::stored("sub/x.txt", "x")};
        EXPECT_TRUE(write_file(file, zipb::build_string(a)));
        setenv("WEXORSFX_TMPDIR", dir.path().c_str(), 1);
    }
    ~InstallerFile() { unsetenv("WEXORSFX_TMPDIR"); }
    int run(TestState& t, std::vector<std::string> args) {
        args.insert(args.begin(), file);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return t.fake.run_guarded([&] { return run_program(t.g, (int)args.size(), argv.data()); });
    }
};

}  // namespace

TEST(Installer, StartsTheProgramWithItsArgumentsAndEnvironmentAndRemovesTheFolder) {
    InstallerFile f;
    TempDir& dir = f.dir;
    const std::string& file = f.file;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    const struct {
        int start_result, program_status;
        bool folder_fails;
        int status;
        const char* err;  // after the folder's name, when it has one
    } cases[] = {{4242, 9, false, 9, ""},
                 {-1, 0, false, 127, "error:  cannot run ./go\n        No such file or directory\n"},
                 {4242, 0, true, 50, "error:  cannot create "}};
    for (const auto& c : cases) {
        TestState t;
        t.fake.start_result = c.start_result;
        t.fake.program_status = c.program_status;
        t.fake.fail_private_folder = c.folder_fails;
        char old_path[] = "WEXORSFX_PATH=/old", other[] = "OTHER=1";
        char* environment[] = {old_path, other, nullptr};
        t.g.environment = environment;
        EXPECT_EQ(f.run(t, {"--", "u1"}), c.status) << c.status;
        EXPECT_EQ(t.fake.out, "");
        EXPECT_EQ(t.fake.err.rfind(c.err, 0), 0u) << t.fake.err;
        if (c.folder_fails) {
            EXPECT_EQ(t.fake.err, "error:  cannot create " + dir.path() + "/wexorsfx-XXXXXX\n        Permission denied\n");
            EXPECT_TRUE(t.fake.started.empty());
            EXPECT_TRUE(t.fake.trees_removed.empty());
            continue;
        }
        ASSERT_EQ(t.fake.started.size(), 1u);
        const auto& s = t.fake.started[0];
        EXPECT_EQ(s.args, (std::vector<std::string>{"./go", "f1", "u1"}));
        EXPECT_EQ(s.environment, (std::vector<std::string>{"OTHER=1", std::string("WEXORSFX_CALLER_DIR=") + cwd,
                                                           "WEXORSFX_PATH=" + file}));
        EXPECT_EQ(s.directory.rfind(dir.path() + "/wexorsfx-", 0), 0u) << s.directory;
        EXPECT_TRUE(s.folder_existed);
        EXPECT_EQ(t.fake.waited, c.start_result < 0 ? std::vector<int>{} : std::vector<int>{4242});
        EXPECT_EQ(t.fake.trees_removed, std::vector<std::string>{s.directory});
        EXPECT_FALSE(is_directory(s.directory));
        EXPECT_EQ(t.fake.live_allocations, 0);
    }
}

TEST(Installer, AWriteFailureEndsTheRunWithoutAQuestion) {
    InstallerFile f;
    TestState t;
    t.fake.short_write_at = 1;
    t.fake.input = "y\n";  // what would answer the question, were it asked
    EXPECT_EQ(f.run(t, {}), RC_DISK_FULL);
    EXPECT_NE(t.fake.err.find("go:  write error (disk full?).\n"), std::string::npos) << t.fake.err;
    EXPECT_EQ(t.fake.err.find("Continue?"), std::string::npos) << t.fake.err;
    EXPECT_TRUE(t.fake.started.empty());
    ASSERT_EQ(t.fake.trees_removed.size(), 1u);
    EXPECT_FALSE(is_directory(t.fake.trees_removed[0]));
}

// `cmake --install` puts the programs and their manual pages under the
// prefix, and the installed packer finds the installed stub by itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "docs_support.h"
#include "support/run_stub.h"

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

TEST(Install, PutsProgramsAndPagesUnderThePrefix) {
#if !defined(WEXOR_BUILD_DIR) || !defined(WEXOR_CMAKE_COMMAND) || !defined(WEXOR_STATIC_STUB_BUILT)
    GTEST_SKIP() << "built without the build directory and the cmake command";
#else
    TempDir prefix;
    ASSERT_FALSE(prefix.path().empty());
    RunOptions install;
    install.program = WEXOR_CMAKE_COMMAND;
    install.args = {"--install", WEXOR_BUILD_DIR, "--prefix", prefix.path()};
    install.env_unset = {"DESTDIR"};  // else the files would go below it
    install.timeout_ms = 120000;
    RunResult r = run_stub(install);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

    EXPECT_TRUE(is_executable_file(prefix / "bin/wexorsfx"));
    EXPECT_TRUE(is_executable_file(prefix / "bin/wexorpack"));
    EXPECT_EQ(is_executable_file(prefix / "bin/wexorsfx-static"), WEXOR_STATIC_STUB_BUILT != 0);
    for (const char* page : {"wexorsfx.1", "wexorpack.1"}) {
        std::string installed = read_file(prefix / (std::string("share/man/man1/") + page));
        EXPECT_FALSE(installed.empty()) << page;
        EXPECT_EQ(installed, read_file(docstest::page_path(page))) << page;
    }

    // With no -s, the installed packer takes the stub installed beside it
    // (the static one when there is one), and the result runs.
    TempDir work;
    ASSERT_TRUE(write_file(work / "hello.txt", "hello, installed world\n"));
    RunOptions pack;
    pack.program = prefix / "bin/wexorpack";
    pack.args = {"-q", work / "hello.sfx", work / "hello.txt"};
    r = run_stub(pack);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string stub = read_file(prefix / (WEXOR_STATIC_STUB_BUILT ? "bin/wexorsfx-static" : "bin/wexorsfx"));
    std::string packed = read_file(work / "hello.sfx");
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(packed.compare(0, stub.size(), stub), 0) << "the output does not begin with the installed stub";

    RunOptions run;
    run.program = work / "hello.sfx";
    run.args = {"-qq", "-p", "hello.txt"};
    r = run_stub(run);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "hello, installed world\n");
#endif
}

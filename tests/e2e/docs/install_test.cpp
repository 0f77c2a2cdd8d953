// `cmake --install` lays the project out as a Linux package does, and the
// installed packer finds the installed stub by itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "docs_support.h"
#include "support/run_stub.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

TEST(Install, LaysOutAPackageWhosePackerFindsItsStub) {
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

    // The packer is the command; the stubs are its material, not commands.
    EXPECT_TRUE(is_executable_file(prefix / "bin/wexorpack"));
    EXPECT_FALSE(exists(prefix / "bin/wexorsfx"));
    EXPECT_FALSE(exists(prefix / "bin/wexorsfx-static"));
    EXPECT_TRUE(is_executable_file(prefix / "lib/wexorsfx/wexorsfx"));
    EXPECT_EQ(is_executable_file(prefix / "lib/wexorsfx/wexorsfx-static"), WEXOR_STATIC_STUB_BUILT != 0);
    for (const char* page : {"wexorsfx.1", "wexorpack.1"}) {
        std::string installed = read_file(prefix / (std::string("share/man/man1/") + page));
        EXPECT_FALSE(installed.empty()) << page;
        EXPECT_EQ(installed, read_file(docstest::page_path(page))) << page;
    }
    for (const char* doc : {"README.md", "LICENSE"})
        EXPECT_EQ(read_file(prefix / (std::string("share/doc/wexorsfx/") + doc)),
                  read_file(std::string(WEXOR_SOURCE_DIR) + "/" + doc))
            << doc;

    // With no -s, the installed packer takes the installed stub (the static
    // one when there is one), and the result tests and extracts.
    TempDir work;
    ASSERT_TRUE(write_file(work / "hello.txt", "hello, installed world\n"));
    RunOptions pack;
    pack.program = prefix / "bin/wexorpack";
    pack.args = {"-q", work / "hello.sfx", work / "hello.txt"};
    r = run_stub(pack);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string stub =
        read_file(prefix / (WEXOR_STATIC_STUB_BUILT ? "lib/wexorsfx/wexorsfx-static" : "lib/wexorsfx/wexorsfx"));
    std::string packed = read_file(work / "hello.sfx");
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(packed.compare(0, stub.size(), stub), 0) << "the output does not begin with the installed stub";

    RunOptions test;
    test.program = work / "hello.sfx";
    test.args = {"-t"};
    r = run_stub(test);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;

    TempDir out;
    RunOptions extract;
    extract.program = work / "hello.sfx";
    extract.args = {"-qq", "-d", out.path()};
    r = run_stub(extract);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(out / "hello.txt"), "hello, installed world\n");
#endif
}

// The packer's friendlier edges: what a walk leaves out with a warning, the
// summary's numbers, and an empty input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer_fixture.h"

using namespace packtest;

// One bad entry does not stop the walk: the packer still exits with 0, and the sound file beside
// the bad ones becomes the only member.
TEST(PackerEdges, DanglingLinksLoopsAndSpecialsAreLeftOutWithAWarning) {
    TempDir dir;
    make_dir(dir / "in");
    make_file(dir / "in/ok.txt", "fine\n");
    // symlink() does not check its target, so the link is made although nothing in the folder has
    // that name; only following it fails.
    ASSERT_EQ(symlink("nowhere", (dir / "in/dangling").c_str()), 0);
    // The two links name each other, so following either one never reaches a file. Each gets a
    // warning of its own.
    ASSERT_EQ(symlink("loop-b", (dir / "in/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "in/loop-b").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "in/pipe").c_str(), 0644), 0);
    RunResult r = run_packer({"-s", stub_path(), dir / "out.sfx", dir / "in"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(member_names(dir / "out.sfx"), (std::vector<std::string>{"ok.txt"}));
    for (const char* w : {"in/dangling: a symbolic link to nothing, left out",
                                 "in/loop-a: a symbolic link that loops, left out",
                                 "in/loop-b: a symbolic link that loops, left out",
                                 "in/pipe: not a file or folder, left out"})
        EXPECT_NE(r.err.find("wexorpack: warning: " + (dir / w)), std::string::npos) << w << "\n" << r.err;
}

// The leading ": " keeps a count from matching the tail of a longer number, and the comma after
// the noun tells "1 file," from "1 files,".
TEST(PackerEdges, SummaryCountsInTheRightNumber) {
    struct Case {
        std::vector<TreeItem> tree;
        const char* counts;
    } cases[] = {
        {{{"a.txt", "a"}}, ": 1 file, 0 folders, "},
        {{{"d/", ""}, {"d/a.txt", "a"}, {"b.txt", "b"}}, ": 2 files, 1 folder, "},
        {{{"d/", ""}, {"e/", ""}}, ": 0 files, 2 folders, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        // A fresh folder for each case keeps the tree of the case before out of the counts.
        TempDir dir;
        build_tree(dir / "in", c.tree);
        RunResult r = run_packer({"-s", stub_path(), dir / "out.sfx", dir / "in"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
    }
}

TEST(PackerEdges, AnEmptyInputGivesAnEmptyArchive) {
    TempDir dir;
    make_dir(dir / "empty");
    RunResult r = run_packer({"-s", stub_path(), dir / "out.sfx", dir / "empty"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: nothing to pack: " + (dir / "out.sfx") + " holds no files"), std::string::npos)
        << r.err;
    // The stub reads it as an empty archive: a warning, not a damaged file.
    for (std::vector<std::string> args : {std::vector<std::string>{"-t"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(args.empty() ? "extract" : "test");
        make_dir(dir / "x");
        RunOptions o;
        o.program = dir / "out.sfx";
        o.args = args;
        o.cwd = dir / "x";
        RunResult s = run_stub(o);
        EXPECT_EQ(s.exit_status, 1) << s.out << s.err;
        // The text is looked for in both streams joined, so the test does not depend on which one
        // the stub writes it to.
        EXPECT_NE((s.out + s.err).find("zipfile is empty"), std::string::npos) << s.out << s.err;
        EXPECT_EQ(listing(dir / "x"), std::vector<std::string>{});
    }
    // Python's zipfile is a second reader: it must find the archive's end record behind the stub
    // and count no members, or it raises an error and prints no number.
    RunResult py = run_python("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                              {dir / "out.sfx"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    EXPECT_EQ(py.out, "0\n") << py.err;
}

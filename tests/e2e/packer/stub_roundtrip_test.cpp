// The packed file run as what it is: the stub tests it and extracts it, and
// what comes out is what went in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

void pack_sample(const TempDir& dir, const std::vector<TreeItem>& tree, const std::string& out) {
    build_tree(dir / "tree", tree);
    RunResult r = run_packer({"-s", stub_path(), out, dir / "tree"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace

TEST(PackerWithStub, TestRunPasses) {
    TempDir dir;
    std::vector<TreeItem> tree = sample_tree();
    // A member of an archive made elsewhere rides along, its Deflate data
    // copied as it was.
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('from-zip/words.txt', 'copied as it was compressed\n' * 300)
)";
    bool with_zip = run_python(script, {dir / "in.zip"}).exit_status == 0;
    build_tree(dir / "tree", tree);
    std::vector<std::string> args = {"-s", stub_path(), dir / "t.sfx", dir / "tree"};
    if (with_zip) args.push_back(dir / "in.zip");
    RunResult r = run_packer(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;

    RunOptions o;
    o.program = dir / "t.sfx";
    o.args = {"-t"};
    RunResult t = run_stub(o);
    EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    EXPECT_EQ(t.err.find("error"), std::string::npos) << t.err;
    if (with_zip) {
        EXPECT_NE(t.out.find("from-zip/words.txt"), std::string::npos) << t.out;
    }
}

TEST(PackerWithStub, ExtractionGivesBackTheTree) {
    // With TZ unset or set, the stub takes the extended time stamp: the
    // exact time, odd seconds and all.
    for (const char* tz : {"", "EST5"}) {
        SCOPED_TRACE(std::string("TZ=") + tz);
        TempDir dir;
        std::vector<TreeItem> tree = sample_tree();
        std::string sfx = dir / "t.sfx";
        pack_sample(dir, tree, sfx);
        make_dir(dir / "out");

        RunOptions o;
        o.program = sfx;
        o.cwd = dir / "out";
        if (*tz) {
            o.env_set["TZ"] = tz;
        } else {
            o.env_unset.push_back("TZ");
        }
        RunResult r = run_stub(o);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

        for (const TreeItem& item : tree) {
            SCOPED_TRACE(item.name);
            std::string path = dir / ("out/" + item.name);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << "missing";
            bool is_dir = item.name.back() == '/';
            EXPECT_EQ(S_ISDIR(st.st_mode), is_dir);
            if (is_dir) continue;  // folders get no time stamp
            EXPECT_TRUE(read_file(path) == item.bytes);
            EXPECT_EQ(st.st_mtime, item.mtime);
            EXPECT_EQ((st.st_mode & 0222) != 0, (item.mode & 0200) != 0) << std::oct << st.st_mode;
        }
    }
}

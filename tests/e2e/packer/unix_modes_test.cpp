// A Linux tree packed by wexorpack and extracted by the stub comes back as it
// went in: the permission bits of its files and folders (less the umask of
// the extraction) and their exact modification times, in any zone.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

struct ModeCase {
    const char* name;
    int mode;        // as packed
    int under_022;   // as extracted under each umask
    int under_077;
};

// An executable script, a private file, a read-only file, folders with
// fewer rights; a read-only folder still takes its own members.
const ModeCase kModes[] = {
    {"run.sh", 0755, 0755, 0700},
    {"private.txt", 0600, 0600, 0600},
    {"read-only.txt", 0444, 0444, 0400},
    {"group/", 0750, 0750, 0700},
    {"locked/", 0555, 0755, 0700},
    {"locked/inside.txt", 0664, 0644, 0600},
};

// 2021-03-04 05:06:07 UTC: an odd second.
const time_t ODD = 1614834367;

std::string pack_tree(const TempDir& dir) {
    std::vector<TreeItem> tree;
    for (const ModeCase& c : kModes) tree.push_back({c.name, std::string(c.name) + "\n", c.mode, ODD});
    // Folders get their modes once their files are in.
    for (TreeItem& i : tree)
        if (i.name.back() == '/') i.mode = 0755;
    build_tree(dir / "tree", tree);
    for (const ModeCase& c : kModes)
        if (c.name[strlen(c.name) - 1] == '/') chmod((dir / "tree/" + c.name).c_str(), (mode_t)c.mode);
    // Packed in one zone: the DOS times are New York's local times.
    std::string sfx = dir / "modes.sfx";
    RunResult r = run_packer({"-s", stub_path(), sfx, dir / "tree"}, {{"TZ", "America/New_York"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The tree's folders must stay removable.
    chmod((dir / "tree/locked").c_str(), 0755);
    return sfx;
}

}  // namespace

TEST(UnixModes, PermissionsComeBackLessTheUmask) {
    TempDir dir;
    std::string sfx = pack_tree(dir);
    for (int umask_bits : {022, 077}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << umask_bits);
        std::string out = dir / ("out" + std::to_string(umask_bits));
        make_dir(out);
        RunOptions o;
        o.program = sfx;
        o.cwd = out;
        o.umask = umask_bits;
        RunResult r = run_stub(o);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        for (const ModeCase& c : kModes) {
            SCOPED_TRACE(c.name);
            struct stat st {};
            ASSERT_EQ(stat((out + "/" + c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, (mode_t)(umask_bits == 022 ? c.under_022 : c.under_077))
                << std::oct << (st.st_mode & 07777);
        }
        chmod((out + "/locked").c_str(), 0755);
    }
}

TEST(UnixModes, ExactTimesWithTZUnsetAndInAnotherZone) {
    TempDir dir;
    std::string sfx = pack_tree(dir);
    for (const char* tz : {"", "JST-9", "UTC0"}) {
        SCOPED_TRACE(std::string("TZ=") + tz);
        std::string out = dir / (std::string("out-") + tz);
        make_dir(out);
        RunOptions o;
        o.program = sfx;
        o.cwd = out;
        if (*tz)
            o.env_set["TZ"] = tz;
        else
            o.env_unset.push_back("TZ");
        RunResult r = run_stub(o);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        for (const ModeCase& c : kModes) {
            if (c.name[strlen(c.name) - 1] == '/') continue;  // folders get no time stamp
            SCOPED_TRACE(c.name);
            struct stat st {};
            ASSERT_EQ(stat((out + "/" + c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, ODD);
        }
        chmod((out + "/locked").c_str(), 0755);
    }
}

// Extraction to files end to end: the built stub with an archive appended,
// run in a directory of its own inside a temporary tree, whose rest is
// checked to be left exactly as it was.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

using zipb::deflated;
using zipb::directory;
using zipb::stored;

// Every path below `dir` (not following links) with what it is: type, size
// and modification time, or the link's target.
void list_tree(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name, rel = prefix + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string what;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            what = "link " + std::string(target, n > 0 ? (size_t)n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            what = "dir";
        } else {
            what = "file " + std::to_string(st.st_size) + " " + std::to_string((long long)st.st_mtime) + " " +
                   std::to_string(st.st_mode & 07777);
        }
        out[rel] = what;
        if (S_ISDIR(st.st_mode)) list_tree(path, rel + "/", out);
    }
    closedir(d);
}

std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    list_tree(dir, "", out);
    return out;
}

struct Stat {
    bool exists = false;
    bool is_dir = false, is_file = false, is_link = false;
    mode_t mode = 0;
    time_t mtime = 0;
};

Stat stat_of(const std::string& path) {
    Stat s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.is_dir = S_ISDIR(st.st_mode);
    s.is_file = S_ISREG(st.st_mode);
    s.is_link = S_ISLNK(st.st_mode);
    s.mode = st.st_mode & 07777;
    s.mtime = st.st_mtime;
    return s;
}

// The names in a directory that the stub would have written beside a
// member's file.
std::vector<std::string> left_beside(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (struct dirent* e = readdir(d))
        if (std::string(e->d_name).rfind(".wexorsfx-", 0) == 0) found.push_back(e->d_name);
    closedir(d);
    return found;
}

bool set_mtime(const std::string& path, time_t t) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = t;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Local calendar seconds of a broken-down time under a zone (empty: the
// machine's own, with "TZ" unset).
time_t local_seconds(const std::string& tz, int year, int month, int day, int hour, int minute, int second) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    if (tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", tz.c_str(), 1);
    tzset();
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return t;
}

// A temporary tree: the self-extracting file in sfx/, the run in work/.
class Extract : public ::testing::Test {
protected:
    TempDir root;
    std::string sfx, work;
    std::map<std::string, std::string> outside_before;

    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        work = root / "work";
        ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root / "sfx").c_str(), 0777), 0);
        // Bait next to the work directory.
        ASSERT_TRUE(write_file(root / "bait.txt", "bait"));
    }

    void make(const std::vector<zipb::Member>& members) {
        zipb::Archive a;
        a.members = members;
        sfx = write_sfx(root / "sfx", "app.sfx", zipb::build_string(a));
        ASSERT_FALSE(sfx.empty());
        snapshot_outside();
    }

    void snapshot_outside() {
        outside_before = tree(root.path());
        for (auto it = outside_before.begin(); it != outside_before.end();)
            it = (it->first == "work" || it->first.rfind("work/", 0) == 0) ? outside_before.erase(it) : ++it;
    }

    // Nothing but work/ changed in the whole temporary tree.
    void expect_outside_untouched() {
        std::map<std::string, std::string> now = tree(root.path());
        for (auto it = now.begin(); it != now.end();)
            it = (it->first == "work" || it->first.rfind("work/", 0) == 0) ? now.erase(it) : ++it;
        EXPECT_EQ(now, outside_before);
    }

    RunResult run(std::vector<std::string> args, const std::string& input = "",
                  const std::map<std::string, std::string>& env = {}, bool tz_unset = true) {
        RunOptions o;
        o.program = sfx;
        o.args = std::move(args);
        o.cwd = work;
        if (!input.empty()) o.stdin_bytes = input;
        o.env_set = env;
        if (tz_unset && !env.count("TZ")) o.env_unset.push_back("TZ");
        return run_stub(o);
    }

    std::string at(const std::string& rel) const { return work + "/" + rel; }
    std::string contents(const std::string& rel) const { return read_file(at(rel)); }
};

std::string both(const RunResult& r) { return r.out + r.err; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- trees, roots, names ----------------------------------------------------

TEST_F(Extract, NestedTreeWithDirectoryMembers) {
    make({directory("top/"), directory("top/a/"), stored("top/a/one.txt", "one\n"),
          deflated("top/b/c/two.txt", std::string(50000, 'z')), stored("three.txt", "3")});
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("top/a/one.txt"), "one\n");
    EXPECT_EQ(contents("top/b/c/two.txt"), std::string(50000, 'z'));
    EXPECT_EQ(contents("three.txt"), "3");
    EXPECT_TRUE(has(r.out, "   creating: top/\n"));
    EXPECT_TRUE(has(r.out, "   creating: top/a/\n"));
    EXPECT_FALSE(has(r.out, "creating: top/b"));  // made on the way, not announced
    EXPECT_TRUE(has(r.out, " extracting: ./three.txt"));
    EXPECT_EQ(r.err, "");
    expect_outside_untouched();

    // Again: the directories are there, nothing is created; the files are
    // not older than the members, and without input nothing is replaced.
    r = run({});
    EXPECT_FALSE(has(r.out, "creating:"));
    EXPECT_EQ(r.exit_status, 1) << both(r);
}

TEST_F(Extract, TargetDirectory) {
    make({stored("x.txt", "x"), stored("d/y.txt", "y")});
    ASSERT_EQ(mkdir(at("there").c_str(), 0777), 0);
    RunResult r = run({"-d", "there"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("there/x.txt"), "x");
    EXPECT_EQ(contents("there/d/y.txt"), "y");

    r = run({"-dmissing"});  // made, only the last level
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("missing/x.txt"), "x");
    EXPECT_EQ(contents("missing/d/y.txt"), "y");

    r = run({"-d", "nowhere/deeper"});
    EXPECT_EQ(r.exit_status, 2) << both(r);
    EXPECT_TRUE(has(r.err, "checkdir:  cannot create extraction directory: nowhere/deeper\n"));
    EXPECT_FALSE(stat_of(at("nowhere")).exists);
    EXPECT_FALSE(stat_of(at("x.txt")).exists);

    // Freshening makes no root and writes nothing anywhere else.
    ASSERT_TRUE(write_file(at("x.txt"), "old"));
    ASSERT_TRUE(set_mtime(at("x.txt"), 0));
    r = run({"-f", "-o", "-d", "absent"});
    EXPECT_FALSE(stat_of(at("absent")).exists);
    EXPECT_EQ(contents("x.txt"), "old");
    expect_outside_untouched();
}

// A device is looked for where the member's file goes, not in the current
// directory: run from /dev, members named like its devices come out as
// they are named, into a new root and into one that stood before.
TEST_F(Extract, DevicesInTheCurrentDirectoryRenameNothing) {
    struct stat st;
    if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode) || stat("/dev/zero", &st) != 0)
        GTEST_SKIP() << "no /dev/null and /dev/zero";
    make({stored("null", "n"), stored("zero", "z"), stored("d/null", "dn")});
    ASSERT_EQ(mkdir(at("found").c_str(), 0777), 0);
    for (const char* root : {"new", "found"}) {
        SCOPED_TRACE(root);
        RunOptions o;
        o.program = sfx;
        o.cwd = "/dev";
        o.args = {"-d", at(root)};
        RunResult r = run_stub(o);
        EXPECT_EQ(r.exit_status, 0) << both(r);
        const std::string dir = std::string(root) + "/";
        EXPECT_EQ(contents(dir + "null"), "n");
        EXPECT_EQ(contents(dir + "zero"), "z");
        EXPECT_EQ(contents(dir + "d/null"), "dn");
        EXPECT_FALSE(stat_of(at(dir + "_null")).exists);
        EXPECT_FALSE(stat_of(at(dir + "_zero")).exists);
    }
    expect_outside_untouched();
}

TEST_F(Extract, FlattenPaths) {
    make({directory("a/"), stored("a/b/c.txt", "c"), stored("a/d.txt", "d")});
    RunResult r = run({"-j"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("c.txt"), "c");
    EXPECT_EQ(contents("d.txt"), "d");
    EXPECT_FALSE(stat_of(at("a")).exists);
}

TEST_F(Extract, ParentComponentsAreDropped) {
    make({stored("../evil.txt", "1"), stored("a/../../evil2.txt", "2"), stored("../../x/y.txt", "3"),
          stored("a/..", "4"), directory("../../up/")});
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 2) << both(r);  // "a/.." maps to nothing
    EXPECT_TRUE(has(r.out, "warning:  skipped \"../\" path component(s) in ../evil.txt\n"));
    EXPECT_TRUE(has(r.out, "warning:  skipped \"../\" path component(s) in ../../x/y.txt\n"));
    EXPECT_TRUE(has(r.err, "mapname:  conversion of a/.. failed\n"));
    EXPECT_EQ(contents("evil.txt"), "1");
    EXPECT_EQ(contents("a/evil2.txt"), "2");
    EXPECT_EQ(contents("x/y.txt"), "3");
    EXPECT_TRUE(stat_of(at("up")).is_dir);
    expect_outside_untouched();
}

TEST_F(Extract, ParentComponentsKeptOnRequest) {
    make({stored("../kept.txt", "k")});
    RunResult r = run({"-:"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(read_file(root / "kept.txt"), "k");  // where the user asked for it
    EXPECT_FALSE(stat_of(at("kept.txt")).exists);
}

TEST_F(Extract, LeadingSlashesStripped) {
    make({stored("/abs.txt", "a"), stored("///etc/abs2.txt", "b")});
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 1) << both(r);
    EXPECT_TRUE(has(r.err, "warning:  stripped absolute path spec from /abs.txt\n"));
    EXPECT_TRUE(has(r.err, "warning:  stripped absolute path spec from ///etc/abs2.txt\n"));
    EXPECT_EQ(contents("abs.txt"), "a");
    EXPECT_EQ(contents("etc/abs2.txt"), "b");
    expect_outside_untouched();
}

TEST_F(Extract, CharactersDosForbids) {
    make({stored("a*b:c<d>e?f\\g|h\"i.txt", "1"), stored("ctl\x01\x1f\x7f.txt", "2"),
          stored("C:\\win\\evil.txt", "3"), stored("C:/evil.txt", "4")});
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("a_b_c_d_e_f_g_h_i.txt"), "1");
    EXPECT_EQ(contents("ctl\x7f.txt"), "2");
    EXPECT_EQ(contents("C__win_evil.txt"), "3");
    EXPECT_EQ(contents("C_/evil.txt"), "4");
    // No control byte of a name reaches the terminal.
    EXPECT_EQ(both(r).find_first_of(std::string("\x01\x1f", 2)), std::string::npos);
    expect_outside_untouched();
}

TEST_F(Extract, VersionSuffixes) {
    make({stored("file.txt;3", "1"), stored("readme;", "2"), stored("readme;a", "3")});
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("file.txt"), "1");
    EXPECT_EQ(contents("readme"), "2");
    EXPECT_EQ(contents("readme;a"), "3");
    r = run({"-V", "-d", "v"});
    EXPECT_EQ(contents("v/file.txt;3"), "1");
    EXPECT_EQ(contents("v/readme;"), "2");
}

TEST_F(Extract, PathsNear511Characters) {
    std::string dirs = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    std::string whole = dirs + std::string(511 - 402, 'f');  // "./" is not added below a directory
    std::string cut = "r/" + dirs + std::string(511 - 404, 'g');  // "r/" of the root counts
    make({stored(whole, "w"), stored(dirs + std::string(511 - 402, 'g'), "c")});
    ASSERT_EQ(mkdir(at("r").c_str(), 0777), 0);
    RunResult r = run({});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents(whole), "w");
    EXPECT_EQ(contents(dirs + std::string(511 - 402, 'g')), "c");

    r = run({"-d", "r"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_TRUE(has(r.err, "checkdir warning:  path too long; truncating\n"));
    EXPECT_EQ(contents(cut), "c");  // cut at 511 characters

    // A directory past 509 characters ("r/" counts) is refused.
    make({stored(std::string(250, 'p') + "/" + std::string(250, 'q') + "/" + std::string(6, 's') + "/x", "x")});
    r = run({"-d", "r"});
    EXPECT_EQ(r.exit_status, 2) << both(r);
    EXPECT_TRUE(has(r.err, "checkdir error:  path too long: "));
}

TEST_F(Extract, NamesMarkedAsUtf8AreNeverTranslatedToTheDosCodePage) {
    // A locale whose character set is code page 850, made for the test.
    const std::string locales = root / "locales";
    ASSERT_EQ(mkdir(locales.c_str(), 0777), 0);
    RunOptions define;
    define.program = "/usr/bin/localedef";
    define.args = {"-f", "IBM850", "-i", "en_US", locales + "/en_US.IBM850"};
    run_stub(define);
    struct stat st;
    if (stat((locales + "/en_US.IBM850").c_str(), &st) != 0) GTEST_SKIP() << "no localedef or no IBM850 charmap";

    // From Unix and from Windows, marked as UTF-8: as they are. From Unix
    // without the mark: ISO 8859-1, translated (e-acute is 0x82 in CP850).
    zipb::Member unix_utf8 = stored("caf\xc3\xa9-unix", "1");
    unix_utf8.host = zipb::HOST_UNIX;
    unix_utf8.flags = 0x0800;
    zipb::Member windows_utf8 = stored("na\xc3\xafve-windows", "2");
    windows_utf8.host = zipb::HOST_NTFS;
    windows_utf8.flags = 0x0800;
    zipb::Member unix_latin1 = stored("caf\xe9-latin1", "3");
    unix_latin1.host = zipb::HOST_UNIX;
    make({unix_utf8, windows_utf8, unix_latin1});
    RunResult r = run({}, "", {{"LOCPATH", locales}, {"LC_ALL", "en_US.IBM850"}});
    ASSERT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("caf\xc3\xa9-unix"), "1");
    EXPECT_EQ(contents("na\xc3\xafve-windows"), "2");
    if (contents("caf\xe9-latin1") == "3") GTEST_SKIP() << "this stub's C library knows no DOS code page";
    EXPECT_EQ(contents("caf\x82-latin1"), "3");
}

// --- times and attributes ---------------------------------------------------

class Times : public Extract {
protected:
    void SetUp() override {
        Extract::SetUp();
        zipb::Member header_only = stored("header.txt", "h");
        header_only.dos_time = zipb::dos_time(2001, 2, 3, 4, 5, 6);
        zipb::Member winter = stored("winter.txt", "w");
        winter.dos_time = zipb::dos_time(2024, 1, 15, 12, 0, 0);
        zipb::Member summer = stored("summer.txt", "s");
        summer.dos_time = zipb::dos_time(2024, 7, 15, 12, 0, 0);
        zipb::Member extended = stored("extended.txt", "e");
        extended.dos_time = zipb::dos_time(2001, 2, 3, 4, 5, 6);
        extended.local_extra = zipb::extra_timestamp(1, {946684799});  // 1999-12-31 23:59:59 UTC
        zipb::Member early = stored("early.txt", "p");
        early.dos_time = zipb::dos_time(2001, 2, 3, 4, 5, 6);
        early.local_extra = zipb::extra_timestamp(1, {86400u * 365 * 5});  // 1975
        make({header_only, winter, summer, extended, early});
    }
};

// 2024-01-15 and 2024-07-15, 12:00:00 in universal time.
const time_t WINTER_NOON_UTC = 1705320000, SUMMER_NOON_UTC = 1721044800;

TEST_F(Times, EveryFormOfTZGivesItsZonesOffsets) {
    // DOS times are local times of the zone; a Unix time is exact, odd
    // second and all, before 1980 too, with TZ or without.
    struct {
        const char* tz;  // null: unset, the system's zone
        long winter, summer;  // seconds east of Greenwich
    } zones[] = {
        {nullptr, 0, 0},
        {"UTC0", 0, 0},
        {"EST5EDT", -5 * 3600, -4 * 3600},
        {"America/New_York", -5 * 3600, -4 * 3600},
        {":America/New_York", -5 * 3600, -4 * 3600},
        {"JST-9", 9 * 3600, 9 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", -5 * 3600, -4 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 2 * 3600},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz ? z.tz : "TZ unset");
        long winter = z.winter, summer = z.summer;
        if (!z.tz) {
            winter = (long)(WINTER_NOON_UTC - local_seconds("", 2024, 1, 15, 12, 0, 0));
            summer = (long)(SUMMER_NOON_UTC - local_seconds("", 2024, 7, 15, 12, 0, 0));
        }
        std::map<std::string, std::string> env;
        if (z.tz) env["TZ"] = z.tz;
        RunResult r = run({"-o"}, "", env);
        ASSERT_EQ(r.exit_status, 0) << both(r);
        EXPECT_EQ(stat_of(at("winter.txt")).mtime, WINTER_NOON_UTC - winter);
        EXPECT_EQ(stat_of(at("summer.txt")).mtime, SUMMER_NOON_UTC - summer);
        EXPECT_EQ(stat_of(at("extended.txt")).mtime, (time_t)946684799);
        EXPECT_EQ(stat_of(at("early.txt")).mtime, (time_t)(86400 * 365 * 5));
    }
}

TEST_F(Extract, SkippedAndRepeatedHoursAreReadAsStandardTime) {
    // 2024-03-10 02:30 does not exist in New York, 2024-11-03 01:30 exists
    // twice: both are read as standard time (five hours behind).
    zipb::Member skipped = stored("skipped.txt", "s");
    skipped.dos_time = zipb::dos_time(2024, 3, 10, 2, 30, 0);
    zipb::Member repeated = stored("repeated.txt", "r");
    repeated.dos_time = zipb::dos_time(2024, 11, 3, 1, 30, 0);
    make({skipped, repeated});
    for (const char* tz : {"America/New_York", "EST5EDT", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(tz);
        RunResult r = run({"-o"}, "", {{"TZ", tz}});
        ASSERT_EQ(r.exit_status, 0) << both(r);
        EXPECT_EQ(stat_of(at("skipped.txt")).mtime, (time_t)1710037800 + 5 * 3600);
        EXPECT_EQ(stat_of(at("repeated.txt")).mtime, (time_t)1730597400 + 5 * 3600);
    }
}

TEST_F(Times, SkipTimestamps) {
    time_t before = time(nullptr);
    RunResult r = run({"-DD"});
    ASSERT_EQ(r.exit_status, 0) << both(r);
    EXPECT_GE(stat_of(at("header.txt")).mtime, before);
    r = run({"-D", "-o"});
    EXPECT_EQ(stat_of(at("header.txt")).mtime, local_seconds("", 2001, 2, 3, 4, 5, 6));
}

TEST_F(Extract, ReadOnlyMembers) {
    zipb::Member ro = stored("ro.txt", "read only");
    ro.external_attributes = 0x01;
    make({ro, stored("rw.txt", "rw")});
    RunResult r = run({});
    ASSERT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(stat_of(at("ro.txt")).mode & 0222, 0u);
    EXPECT_NE(stat_of(at("rw.txt")).mode & 0200, 0u);
    // Replaced all the same, and read-only again afterwards.
    r = run({"-o"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    EXPECT_EQ(contents("ro.txt"), "read only");
    EXPECT_EQ(stat_of(at("ro.txt")).mode & 0222, 0u);
}

TEST_F(Extract, ModesOfUnixMembersAndAttributesOfOthers) {
    // Under umask 022. A file or directory made on Unix gets its mode's
    // permission bits, never set-ID or sticky; a link, a mode without a type,
    // an empty upper half and every other host keep the DOS rules.
    struct {
        const char* name;
        uint8_t host;
        uint32_t external;
        mode_t want;
    } cases[] = {
        {"script", zipb::HOST_UNIX, 0100755u << 16, 0755},
        {"set-id-sticky", zipb::HOST_UNIX, 0107755u << 16, 0755},
        {"set-group", zipb::HOST_UNIX, 0102750u << 16, 0750},
        {"private", zipb::HOST_UNIX, 0100600u << 16, 0600},
        {"unix-read-only", zipb::HOST_UNIX, (0100644u << 16) | 0x01, 0444},
        {"link", zipb::HOST_UNIX, 0120777u << 16, 0644},
        {"no-type", zipb::HOST_UNIX, 0755u << 16, 0644},
        {"no-mode", zipb::HOST_UNIX, 0, 0644},
        {"dos", zipb::HOST_FAT, 0x20, 0644},
        {"dos-read-only", zipb::HOST_FAT, 0x21, 0444},
        {"dos-with-a-mode", zipb::HOST_FAT, 0100755u << 16, 0644},
        {"windows-with-a-mode", zipb::HOST_NTFS, 0100755u << 16, 0644},
        {"unix-dir/", zipb::HOST_UNIX, 0040750u << 16, 0750},
        {"unix-locked-dir/", zipb::HOST_UNIX, 0041555u << 16, 0755},  // the owner keeps rwx, no sticky bit
        {"dos-dir/", zipb::HOST_FAT, 0x11, 0755},
    };
    std::vector<zipb::Member> members;
    for (const auto& c : cases) {
        zipb::Member m = std::string(c.name).back() == '/' ? directory(c.name) : stored(c.name, c.name);
        m.host = c.host;
        m.external_attributes = c.external;
        members.push_back(m);
    }
    members.push_back(stored("unix-locked-dir/inside", "in"));
    make(members);
    for (const char* option : {"", "-o"}) {  // new files, then replacements
        SCOPED_TRACE(option);
        RunOptions o;
        o.program = sfx;
        o.cwd = work;
        o.umask = 022;
        if (*option) o.args = {option};
        RunResult r = run_stub(o);
        ASSERT_EQ(r.exit_status, 0) << both(r);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(stat_of(at(c.name)).mode, c.want) << std::oct << stat_of(at(c.name)).mode;
        }
        EXPECT_EQ(contents("unix-locked-dir/inside"), "in");
    }
}

// --- existing files -----------------------------------------------------------

class Existing : public Extract {
protected:
    time_t member_time = 0;
    void SetUp() override {
        Extract::SetUp();
        std::vector<zipb::Member> m = {stored("a.txt", "new a"), stored("b.txt", "new b"), stored("c.txt", "new c")};
        for (auto& x : m) x.dos_time = zipb::dos_time(2010, 6, 1, 12, 0, 0);
        make(m);
        member_time = local_seconds("", 2010, 6, 1, 12, 0, 0);
        reset();
    }
    // a.txt older than its member, b.txt newer, c.txt missing (in `dir`,
    // which ends in "/", or in the working directory).
    void reset(const std::string& dir = "") {
        unlink(at(dir + "c.txt").c_str());
        unlink(at(dir + "renamed.txt").c_str());
        ASSERT_TRUE(write_file(at(dir + "a.txt"), "old a"));
        ASSERT_TRUE(set_mtime(at(dir + "a.txt"), member_time - 1000));
        ASSERT_TRUE(write_file(at(dir + "b.txt"), "old b"));
        ASSERT_TRUE(set_mtime(at(dir + "b.txt"), member_time + 1000));
    }
    std::string state(const std::string& dir = "") {
        std::string s = contents(dir + "a.txt") + "|" + contents(dir + "b.txt") + "|" + contents(dir + "c.txt");
        if (stat_of(at(dir + "renamed.txt")).exists) s += "|renamed:" + contents(dir + "renamed.txt");
        return s;
    }
};

TEST_F(Existing, Options) {
    struct {
        std::vector<std::string> args;
        const char* state;
    } cases[] = {
        {{"-o"}, "new a|new b|new c"},
        {{"-n"}, "old a|old b|new c"},
        {{"-u", "-o"}, "new a|old b|new c"},
        {{"-u", "-n"}, "old a|old b|new c"},
        {{"-f", "-o"}, "new a|old b|"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        reset();
        RunResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 0) << both(r);
        EXPECT_EQ(state(), c.state);
        EXPECT_FALSE(has(r.err, "replace "));
    }
}

TEST_F(Existing, Answers) {
    const std::string q_a = "replace ./a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const std::string q_b = "replace ./b.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    struct {
        const char* input;
        std::vector<std::string> args;
        const char* state;
        int status;
        std::vector<std::string> said;  // in standard error, in this order
    } cases[] = {
        {"y\nn\n", {}, "new a|old b|new c", 0, {q_a, q_b}},
        {"n\ny\n", {}, "old a|new b|new c", 0, {q_a, q_b}},
        {"A\n", {}, "new a|new b|new c", 0, {q_a}},
        {"N\n", {}, "old a|old b|new c", 0, {q_a}},
        {"r\nrenamed.txt\nn\n", {}, "old a|old b|new c|renamed:new a", 0, {q_a, "new name: ", q_b}},
        {"r\nb.txt\ny\nn\n", {}, "old a|new a|new c", 0,
         {q_a, "new name: ", q_b, q_b}},  // the new name exists too: asked again
        {"\ny\nn\n", {}, "new a|old b|new c", 0, {q_a, "error:  invalid response [{ENTER}]\n", q_a, q_b}},
        // One line is one answer: what does not fit the answer buffer is
        // dropped and answers nothing.
        {"yyyyyyyyyyy\nn\n", {}, "new a|old b|new c", 0, {q_a, q_b}},
        {"no thanks, All stays\nn\n", {}, "old a|old b|new c", 0, {q_a, q_b}},
        {"nnnnnnnnnyes\nn\n", {}, "old a|old b|new c", 0, {q_a, q_b}},
        {"xxxxxxxxxxxxx\ny\nn\n", {}, "new a|old b|new c", 0,
         {q_a, "error:  invalid response [xxxxxxxxx]\n", q_a, q_b}},
        {"x\ny\nn\n", {}, "new a|old b|new c", 0, {q_a, "error:  invalid response [x]\n", q_a}},
        {"", {}, "old a|old b|new c", 1, {q_a, " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n"}},
        {"y\n", {"-u"}, "new a|old b|new c", 0, {q_a}},  // -u asks only about the older file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reset();
        RunResult r = run(c.args, c.input);
        EXPECT_EQ(r.exit_status, c.status) << both(r);
        EXPECT_EQ(state(), c.state);
        size_t from = 0;
        for (const std::string& s : c.said) {
            size_t p = r.err.find(s, from);
            EXPECT_NE(p, std::string::npos) << "missing " << s << " in\n" << r.err;
            if (p != std::string::npos) from = p + s.size();
        }
        // Nothing is said about an answer that is not in the list.
        size_t complaints = 0;
        for (size_t p = r.err.find("invalid response"); p != std::string::npos;
             p = r.err.find("invalid response", p + 1))
            ++complaints;
        size_t listed = 0;
        for (const std::string& s : c.said) listed += has(s, "invalid response");
        EXPECT_EQ(complaints, listed) << r.err;
    }
    // End of input: no later existing file is asked about either.
    reset();
    RunResult r = run({});
    EXPECT_EQ(r.err.find(q_b), std::string::npos);
}

// End of input at the new name is "[N]one" as at the question itself: the
// member is not written anywhere (in particular not under the target
// directory twice), later existing files are kept, new ones extracted.
TEST_F(Existing, EndOfInputAtTheNewNameMeansNone) {
    const std::string none = " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n";
    ASSERT_EQ(mkdir(at("out").c_str(), 0777), 0);
    struct {
        const char* input;
        int new_name_prompts;
    } cases[] = {
        {"r\n", 1},
        {"r\n\n\n", 3},  // an empty line asks again
        {"r", 1},          // the answer without its newline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        reset("out/");
        std::map<std::string, std::string> before = tree(work);
        RunResult r = run({"-d", "out"}, c.input);
        EXPECT_EQ(r.exit_status, 1) << both(r);
        EXPECT_EQ(state("out/"), "old a|old b|new c");
        std::string names;
        for (int i = 0; i < c.new_name_prompts; ++i) names += "new name: ";
        EXPECT_EQ(r.err, "replace out/a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: " + names + none);
        // Only out/c.txt is new, and nothing else was touched.
        std::map<std::string, std::string> after = tree(work);
        after.erase("out/c.txt");
        EXPECT_EQ(after, before);
        expect_outside_untouched();
    }
}

// A long line typed on a terminal is one answer too.
TEST_F(Existing, OneAnswerPerLineOnATerminal) {
    const std::string q_a = "replace ./a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const std::string q_b = "replace ./b.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    RunOptions o;
    o.program = sfx;
    o.cwd = work;
    o.env_unset.push_back("TZ");
    PtyRun pty;
    ASSERT_TRUE(pty.start(o, 25, 80));
    ASSERT_TRUE(pty.wait_for(q_a)) << pty.output();
    ASSERT_TRUE(pty.send("no thanks, All stays\r"));
    ASSERT_TRUE(pty.wait_for(q_b)) << pty.output();
    pty.drain(200);  // time for a complaint about the rest of the line
    EXPECT_EQ(pty.output().find("invalid response"), std::string::npos) << pty.output();
    EXPECT_TRUE(pty.send("n\r"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 0) << pty.output();
    EXPECT_EQ(state(), "old a|old b|new c");
}

// Two members of one name in a directory the run makes: the second finds
// the first's file, with every option deciding about it as about any file.
TEST_F(Extract, TheSameNameTwiceInANewDirectory) {
    const uint32_t older = zipb::dos_time(2010, 6, 1, 12, 0, 0), newer = zipb::dos_time(2011, 6, 1, 12, 0, 0);
    std::vector<zipb::Member> m = {stored("d/f", "f1"), stored("d/f", "f2"), stored("d/g", "g1"), stored("d/g", "g2")};
    m[0].dos_time = m[3].dos_time = older;
    m[1].dos_time = m[2].dos_time = newer;
    make(m);
    const std::string q_f = "replace out/d/f? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const std::string q_g = "replace out/d/g? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    struct {
        std::vector<std::string> args;
        const char* input;
        const char* files;  // d/f|d/g afterwards
        std::string said;
    } cases[] = {
        {{}, "n\ny\n", "f1|g2", q_f + q_g},
        {{"-n"}, "", "f1|g1", ""},
        {{"-o"}, "", "f2|g2", ""},
        {{"-u", "-o"}, "", "f2|g1", ""},  // only the newer one replaces
        {{"-u"}, "y\n", "f2|g1", q_f},
    };
    for (const auto& c : cases) {
        std::string trace = c.input;
        for (const std::string& a : c.args) trace += " " + a;
        SCOPED_TRACE(trace);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-qq", "-d", "out"});
        ASSERT_EQ(system(("rm -rf '" + at("out") + "'").c_str()), 0);
        RunResult r = run(args, c.input);
        EXPECT_EQ(r.exit_status, 0) << both(r);
        EXPECT_EQ(contents("out/d/f") + "|" + contents("out/d/g"), c.files);
        EXPECT_EQ(r.err, c.said);
        EXPECT_TRUE(left_beside(at("out/d")).empty());
    }
}

TEST_F(Existing, DirectoryWhereAFileMustGo) {
    ASSERT_EQ(mkdir(at("c.txt").c_str(), 0777), 0);
    ASSERT_TRUE(set_mtime(at("c.txt"), member_time - 1000));
    RunResult r = run({"-o"});
    EXPECT_EQ(r.exit_status, 50) << both(r);
    EXPECT_TRUE(has(r.err, "error:  cannot delete old ./c.txt\n        Is a directory\n"));
    EXPECT_TRUE(stat_of(at("c.txt")).is_dir);
    EXPECT_EQ(contents("a.txt"), "new a");
    EXPECT_EQ(contents("b.txt"), "new b");

    // A read-only directory is made writable before its deletion is tried,
    // and stays so when that fails; nothing is written beside it.
    ASSERT_EQ(chmod(at("c.txt").c_str(), 0555), 0);
    r = run({"-o"});
    EXPECT_EQ(r.exit_status, 50) << both(r);
    EXPECT_TRUE(has(r.err, "error:  cannot delete old ./c.txt\n        Is a directory\n"));
    EXPECT_EQ(stat_of(at("c.txt")).mode & 0200, 0200u);
    EXPECT_TRUE(left_beside(work).empty());
}

// --- a full disk ----------------------------------------------------------------

// The stub under a file-size limit, with SIGXFSZ ignored, so that a write
// past the limit comes up short as on a full disk.
RunOptions size_limited(const std::string& sfx, const std::string& cwd, long limit,
                        const std::vector<std::string>& args = {}) {
    RunOptions o;
    o.program = "/usr/bin/python3";
    o.args = {"-c",
              "import os, resource, signal, sys\n"
              "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
              "resource.setrlimit(resource.RLIMIT_FSIZE, (" + std::to_string(limit) + ", " +
                  std::to_string(limit) + "))\n"
              "os.execv(sys.argv[1], sys.argv[1:])\n"};
    for (const std::string& word : exec_command(sfx)) o.args.push_back(word);
    for (const std::string& word : args) o.args.push_back(word);
    o.cwd = cwd;
    return o;
}

RunResult run_with_size_limit(const std::string& sfx, const std::string& cwd, long limit,
                              const std::string& input, const std::vector<std::string>& args = {}) {
    RunOptions o = size_limited(sfx, cwd, limit, args);
    if (!input.empty()) o.stdin_bytes = input;
    return run_stub(o);
}

std::string noise(size_t n) { return zipb::noise(n, 12345); }

TEST_F(Extract, FullDisk) {
    make({stored("big.bin", noise(100000)), stored("small.txt", "small")});
    const time_t member_time = local_seconds("", 2024, 1, 1, 0, 0, 0);  // the builder's default
    const std::string question = "./big.bin:  write error (disk full?).  Continue? (y/n/^C) ";
    struct {
        const char* input;
        bool goes_on;
        bool old_file;  // an older big.bin is there, replaced under -o
    } cases[] = {{"y\n", true, false}, {"n\n", false, false}, {"", false, false},
                 {"y\n", true, true},  {"n\n", false, true},  {"", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.old_file ? " over an old file" : ""));
        unlink(at("big.bin").c_str());
        unlink(at("small.txt").c_str());
        if (c.old_file) {
            ASSERT_TRUE(write_file(at("big.bin"), "old contents", 0444));
            ASSERT_TRUE(set_mtime(at("big.bin"), 1000000000));
        }
        RunResult r = run_with_size_limit(sfx, work, 10000, c.input, {"-o"});
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_TRUE(has(r.err, question)) << both(r);
        EXPECT_TRUE(left_beside(work).empty());
        const Stat big = stat_of(at("big.bin"));
        if (c.goes_on) {
            // The short file stays, by choice, but never with the member's
            // time: an update run must not take it for the member.
            EXPECT_GE(r.exit_status, 1) << both(r);
            EXPECT_NE(r.exit_status, 50) << both(r);
            EXPECT_EQ(contents("small.txt"), "small");
            EXPECT_TRUE(big.is_file);
            EXPECT_LE(read_file(at("big.bin")).size(), 10000u);
            EXPECT_NE(big.mtime, member_time);
        } else {
            EXPECT_EQ(r.exit_status, 50) << both(r);
            EXPECT_TRUE(has(r.err, "warning:  ./big.bin is probably truncated\n")) << both(r);
            EXPECT_FALSE(stat_of(at("small.txt")).exists);
            if (c.old_file) {
                // Exactly as it was.
                EXPECT_EQ(contents("big.bin"), "old contents");
                EXPECT_EQ(big.mode, 0444u);
                EXPECT_EQ(big.mtime, 1000000000);
            } else {
                EXPECT_FALSE(big.exists);  // nothing passes for the member
            }
        }
    }
    expect_outside_untouched();
}

TEST_F(Extract, ASignalAtTheDiskFullQuestionLeavesNothingHalfWritten) {
    make({stored("big.bin", noise(100000))});
    struct {
        bool old_file;
        int signum;
    } cases[] = {{false, SIGTERM}, {true, SIGTERM}, {false, SIGHUP}, {true, SIGHUP}};
    for (const auto& c : cases) {
        const bool old_file = c.old_file;
        SCOPED_TRACE(std::string(old_file ? "over an old file" : "new file") + ", signal " + std::to_string(c.signum));
        unlink(at("big.bin").c_str());
        if (old_file) {
            ASSERT_TRUE(write_file(at("big.bin"), "old contents"));
        }
        PtyRun pty;
        RunOptions o = size_limited(sfx, work, 10000, {"-o"});
        ASSERT_TRUE(pty.start(o));
        ASSERT_TRUE(pty.wait_for("Continue? (y/n/^C) ")) << pty.output();
        // The new file is there, cut short, while the question waits.
        EXPECT_EQ(left_beside(work).size(), old_file ? 1u : 0u);
        ASSERT_TRUE(pty.send_signal(c.signum));
        RunResult r = pty.wait_exit();
        if (c.signum == SIGTERM) {
            EXPECT_EQ(r.exit_status, 80) << pty.output();  // interrupted
        } else {
            EXPECT_EQ(r.term_signal, SIGHUP) << pty.output();  // ended by the signal itself
        }
        EXPECT_TRUE(left_beside(work).empty());
        if (old_file) {
            EXPECT_EQ(contents("big.bin"), "old contents");
        } else {
            EXPECT_FALSE(stat_of(at("big.bin")).exists);
        }
    }
}

// The answer to the question is one line however long: the part of
// "yyyyyyyyyyes" that does not fit the answer buffer does not answer the
// question about the second file.
TEST_F(Extract, FullDiskAnswerIsOneLine) {
    make({stored("big1.bin", noise(100000)), stored("big2.bin", noise(100000)), stored("small.txt", "small")});
    RunResult r = run_with_size_limit(sfx, work, 10000, "yyyyyyyyyyes\nn\n");
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 50) << both(r);
    EXPECT_TRUE(has(r.err, "./big1.bin:  write error (disk full?).  Continue? (y/n/^C) ")) << both(r);
    EXPECT_TRUE(has(r.err, "./big2.bin:  write error (disk full?).  Continue? (y/n/^C) ")) << both(r);
    EXPECT_TRUE(has(r.err, "warning:  ./big2.bin is probably truncated\n")) << both(r);
    EXPECT_FALSE(stat_of(at("small.txt")).exists);
    expect_outside_untouched();
}

// --- members of other systems ---------------------------------------------------

TEST_F(Extract, VmsQuestionTakesOneLinePerAnswer) {
    zipb::Member v1 = stored("v1.txt", "one"), v2 = stored("v2.txt", "two");
    v1.version_needed = v2.version_needed = 0x0200 | 20;
    make({v1, v2, stored("plain.txt", "plain")});
    struct {
        const char* input;
        bool first, second;
    } cases[] = {
        {"nnnnnnnnnyes\nn\n", false, false},
        {"yyyyyyyyyno\ny\n", true, true},
        {"n\ny\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        for (const char* name : {"v1.txt", "v2.txt", "plain.txt"}) unlink(at(name).c_str());
        RunResult r = run({}, c.input);
        EXPECT_TRUE(has(r.err, "\nv2.txt:  stored in VMS format.  Extract anyway? (y/n) ")) << both(r);
        EXPECT_EQ(stat_of(at("v1.txt")).exists, c.first) << both(r);
        EXPECT_EQ(stat_of(at("v2.txt")).exists, c.second) << both(r);
        EXPECT_EQ(contents("plain.txt"), "plain");
    }
}

// --- links ----------------------------------------------------------------------

TEST_F(Extract, LinksAtMemberPathsAreReplaced) {
    make({stored("link.txt", "member"), stored("dangling.txt", "member 2"), stored("sub/inner.txt", "3")});
    ASSERT_EQ(symlink("../bait.txt", at("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("../created-by-link.txt", at("dangling.txt").c_str()), 0);
    ASSERT_TRUE(set_mtime(at("link.txt"), 0));
    ASSERT_TRUE(set_mtime(at("dangling.txt"), 0));
    snapshot_outside();
    RunResult r = run({"-o"});
    EXPECT_EQ(r.exit_status, 0) << both(r);
    for (const char* name : {"link.txt", "dangling.txt"}) {
        Stat s = stat_of(at(name));
        EXPECT_TRUE(s.is_file) << name;
        EXPECT_FALSE(s.is_link) << name;
    }
    EXPECT_EQ(contents("link.txt"), "member");
    EXPECT_EQ(contents("dangling.txt"), "member 2");
    EXPECT_EQ(read_file(root / "bait.txt"), "bait");
    EXPECT_FALSE(stat_of(root / "created-by-link.txt").exists);
    expect_outside_untouched();
}

// --- hostile names ----------------------------------------------------------------

TEST_F(Extract, HostileNamesStayInside) {
    const char* names[] = {
        "/etc/h1", "//h2", "../h3", "../../h4", "..\\..\\h5", "C:\\h6", "C:h7", "c:/h8", "\\\\server\\share\\h9",
        "a/../../h10", "./../h11", "a/./../../../h12", "....//h13", "..", "../", "/", "", ".", "./",
        "a/..", "a/../", "..;1", "x/../..;2", "\x01/../h14", "dir\\..\\..\\h15", "../bait.txt", "work/../../h16",
        "/../h17", "//../h18",
    };
    std::vector<zipb::Member> m;
    for (const char* n : names) m.push_back(stored(n, std::string("data of ") + n));
    m.push_back(directory("../../hd/"));
    make(m);
    RunResult r = run({"-o"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_NE(r.exit_status, -1);
    expect_outside_untouched();
    EXPECT_EQ(read_file(root / "bait.txt"), "bait");
    // Flattened, the same holds.
    r = run({"-o", "-j"});
    expect_outside_untouched();
}

}  // namespace

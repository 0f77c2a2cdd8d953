// Members whose local headers hold another name than the central directory:
// the member is selected, shown and written under its central name, the
// one every listing gives; the local name is only read and checked.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

zipb::Member renamed(zipb::Member m, const std::string& local_name) {
    m.local_name = local_name;
    return m;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

std::string progress(const char* verb, const std::string& name) {
    char line[600];
    snprintf(line, sizeof line, "%8sing: %-22s  ", verb, name.c_str());
    return line;
}

// Every file and directory under `dir`, as relative paths (directories end in "/").
void list_tree(const std::string& dir, const std::string& prefix, std::set<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        std::string path = dir + "/" + n;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out.insert(prefix + n + "/");
            list_tree(path, prefix + n + "/", out);
        } else {
            out.insert(prefix + n);
        }
    }
    closedir(d);
}

std::set<std::string> tree(const std::string& dir) {
    std::set<std::string> out;
    list_tree(dir, "", out);
    return out;
}

const std::string kReadme = "read me first\nand then the rest\n";
const std::string kNotes = "notes\n";
const std::string kZip64 = "a member with Zip64 sizes\n";

// Offsets unadjusted (as `cat stub archive` leaves them) with the names
// beside the members, or counting the stub with a large member between.
struct Layout {
    const char* what;
    bool directory_far;
    bool adjusted;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }

zipb::Archive renamed_members(const Layout& l) {
    zipb::Archive a;
    a.members.push_back(renamed(zipb::deflated("docs/readme.txt", kReadme), "placeholder-1"));
    a.members.push_back(renamed(zipb::stored("notes.txt", kNotes), "other.txt"));
    zipb::Member z = renamed(zipb::stored("big/z64.bin", kZip64), "zz-local");
    z.zip64 = true;
    z.version_needed = 20;  // sizes in a Zip64 block, read by this program
    a.members.push_back(z);
    if (l.directory_far) a.members.push_back(zipb::stored("pad.bin", zipb::noise(20000, 3)));
    if (l.adjusted) a.offset_base = (int64_t)stub_bytes().size();
    return a;
}

struct Outcome {
    RunResult r;
    std::set<std::string> files;
};

Outcome run_in(const TempDir& dir, const std::string& sfx, const std::vector<std::string>& args,
               const std::string& sub) {
    Outcome run;
    const std::string into = dir / sub;
    EXPECT_EQ(mkdir(into.c_str(), 0755), 0);
    RunOptions o;
    o.program = sfx;
    o.args = args;
    o.cwd = into;
    run.r = run_stub(o);
    run.files = tree(into);
    return run;
}

class CentralName : public testing::TestWithParam<Layout> {};

}  // namespace

TEST_P(CentralName, NamesTheMemberFromSelectionToTheFileWritten) {
    const Layout& l = GetParam();
    TempDir dir;
    const std::string archive = zipb::build_string(renamed_members(l));
    const std::string sfx = write_sfx(dir.path(), "app.sfx", archive);
    ASSERT_FALSE(sfx.empty());
    const std::set<std::string> pad = l.directory_far ? std::set<std::string>{"pad.bin"} : std::set<std::string>{};
    auto with_pad = [&](std::set<std::string> s) {
        s.insert(pad.begin(), pad.end());
        return s;
    };

    // Testing shows the central names, and nothing of the local ones.
    Outcome t = run_in(dir, sfx, {"-t"}, "t");
    EXPECT_EQ(t.r.exit_status, 0) << t.r.out << t.r.err;
    const std::string shown = t.r.out + t.r.err;
    for (const char* name : {"docs/readme.txt", "notes.txt", "big/z64.bin"})
        EXPECT_EQ(count_of(t.r.out, progress("test", name) + " OK\n"), 1u) << name << "\n" << shown;
    for (const char* local : {"placeholder-1", "other.txt", "zz-local"})
        EXPECT_EQ(shown.find(local), std::string::npos) << local << "\n" << shown;

    // Extraction writes them, and says so, under the same names.
    Outcome x = run_in(dir, sfx, {"-o"}, "x");
    EXPECT_EQ(x.r.exit_status, 0) << x.r.out << x.r.err;
    EXPECT_EQ(x.files, with_pad({"big/", "big/z64.bin", "docs/", "docs/readme.txt", "notes.txt"}));
    EXPECT_EQ(read_file(dir / "x/docs/readme.txt"), kReadme);
    EXPECT_EQ(read_file(dir / "x/notes.txt"), kNotes);
    EXPECT_EQ(read_file(dir / "x/big/z64.bin"), kZip64);
    EXPECT_NE(x.r.out.find(progress("inflat", "docs/readme.txt")), std::string::npos) << x.r.out;
    EXPECT_NE(x.r.out.find(progress("extract", "./notes.txt")), std::string::npos) << x.r.out;

    // Excluded by its central name, a member is not written.
    Outcome e = run_in(dir, sfx, {"-o", "-x", "notes.txt", "big/*"}, "e");
    EXPECT_EQ(e.r.exit_status, 0) << e.r.out << e.r.err;
    EXPECT_EQ(e.files, with_pad({"docs/", "docs/readme.txt"}));
    EXPECT_EQ(count_of(e.r.out + e.r.err, "caution: excluded filename not matched"), 0u) << e.r.out << e.r.err;

    // The local names match nothing: every member is written, none under them.
    Outcome n = run_in(dir, sfx, {"-o", "-x", "other.txt", "placeholder-1"}, "n");
    EXPECT_EQ(n.r.exit_status, 0) << n.r.out << n.r.err;
    EXPECT_EQ(n.files, with_pad({"big/", "big/z64.bin", "docs/", "docs/readme.txt", "notes.txt"}));
    const std::string said = n.r.out + n.r.err;
    EXPECT_NE(said.find("caution: excluded filename not matched:  other.txt\n"), std::string::npos) << said;
    EXPECT_NE(said.find("caution: excluded filename not matched:  placeholder-1\n"), std::string::npos) << said;

    // Piping a member chosen by its central name gives its bytes.
    RunOptions p;
    p.program = sfx;
    p.args = {"-p", "notes.txt"};
    RunResult piped = run_stub(p);
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(piped.out, kNotes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CentralName,
                         testing::Values(Layout{"offsets_unadjusted", false, false},
                                         Layout{"offsets_counting_the_stub", true, true}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.what); });

namespace {

// What the checks of a local header say of a renamed member, and the name
// they say it under.
struct LocalCheck {
    const char* what;
    void (*make)(zipb::Member& m);
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
};

void PrintTo(const LocalCheck& c, std::ostream* os) { *os << c.what; }

const LocalCheck kLocalChecks[] = {
    // The local name is still read whole, cut and warned of; the member is
    // tested under its central name.
    {"long local name",
     [](zipb::Member& m) { m.local_name = std::string(600, 'L'); },
     {"-t"},
     1,
     {"warning:  filename too long--truncating.\n", progress("test", "central.txt") + " OK\n"}},
    {"stored sizes differ",
     [](zipb::Member& m) { m.local.uncompressed_size = (uint32_t)m.data.size() + 1; },
     {"-t"},
     1,
     {"central.txt:  ucsize 7 <> csize 6 for STORED entry\n", progress("test", "central.txt") + " OK\n"}},
    {"local extra field past the end of the file",
     [](zipb::Member& m) { m.local.extra_length = 0xFFFF; },
     {"-t"},
     51,
     {"central.txt:  bad extra field length (local)\n"}},
    // Lower-casing for an upper-case host acts on the central name as in
    // the walk, where it was matched.
    {"lower case on request",
     [](zipb::Member& m) { m.name = "CENTRAL.TXT"; },
     {"-t", "-L"},
     0,
     {progress("test", "central.txt") + " OK\n"}},
};

class LocalChecks : public testing::TestWithParam<LocalCheck> {};

}  // namespace

TEST_P(LocalChecks, SpeakOfTheMemberByItsCentralName) {
    const LocalCheck& c = GetParam();
    zipb::Archive a;
    a.members.push_back(zipb::stored("first", "first member\n"));
    zipb::Member m = renamed(zipb::stored("central.txt", "6 byte"), "local.txt");
    c.make(m);
    a.members.push_back(m);
    TempDir dir;
    const std::string sfx = write_sfx(dir.path(), "app.sfx", zipb::build_string(a));
    ASSERT_FALSE(sfx.empty());
    RunOptions o;
    o.program = sfx;
    o.args = c.args;
    RunResult r = run_stub(o);
    const std::string shown = r.out + r.err;
    EXPECT_EQ(r.exit_status, c.status) << shown;
    for (const std::string& line : c.says) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_EQ(shown.find("local.txt"), std::string::npos) << shown;
    EXPECT_EQ(count_of(r.out, progress("test", "first") + " OK\n"), 1u) << shown;
}

INSTANTIATE_TEST_SUITE_P(Table, LocalChecks, testing::ValuesIn(kLocalChecks),
                         [](const testing::TestParamInfo<LocalCheck>& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

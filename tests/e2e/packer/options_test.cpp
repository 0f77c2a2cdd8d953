// The packer's options through the built packer: where they may stand,
// what --exclude leaves out, what -T lists bring in, --prefix, the levels,
// and SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer_fixture.h"

using namespace packtest;

namespace {

using Names = std::vector<std::string>;

// A small tree: a file at the top, a folder with a file and a folder in it.
void small_tree(const std::string& root) {
    // In sorted order these are the five names that the tests below expect: docs/, docs/a.txt,
    // docs/sub/, docs/sub/b.txt and top.txt.
    build_tree(root, {{"top.txt", "top\n"},
                      {"docs/", ""},
                      {"docs/a.txt", "a\n"},
                      {"docs/sub/", ""},
                      {"docs/sub/b.txt", "b\n"}});
}

// Paths as `find -print0` writes them.
std::string nul_list(const std::vector<std::string>& paths) {
    std::string s;
    // The NUL is added as a one-character string, because a "\0" literal would be taken as a C
    // string of length zero and add nothing. The last path gets its NUL too.
    for (const std::string& p : paths) s += p + std::string(1, '\0');
    return s;
}

// Runs the packed file itself as the program, without arguments and with the target as its working
// folder, which is where the members are to land.
RunResult extract(const std::string& sfx, const std::string& into) {
    make_dir(into);
    RunOptions o;
    o.program = sfx;
    o.cwd = into;
    return run_stub(o);
}

}  // namespace

// The first operand is the output and the ones after it are inputs, however the options are mixed
// in. The cases cover a value in the next argument, a value after "=", and short options run
// together, where "-ql0" means -q and -l 0.
TEST(PackerOptions, MayStandAnywhereBeforeTheDoubleDash) {
    TempDir dir;
    // 5000 equal bytes shrink well, so the member's method shows whether the level got through: 0
    // (stored) at level 0, 8 (deflated) otherwise.
    make_file(dir / "a.txt", std::string(5000, 'a'));
    make_file(dir / "-q", "a file named like an option\n");
    // The cases share this path, so from the second one on the packer also has to replace an
    // output that is already there.
    std::string out = dir / "out.sfx";
    struct Case {
        std::vector<std::string> args;
        Names members;
        int method;
    } cases[] = {
        {{out, "-l", "0", dir / "a.txt", "-q"}, {"a.txt"}, 0},
        {{out, dir / "a.txt", "--level=0", "--quiet"}, {"a.txt"}, 0},
        {{"-ql0", out, dir / "a.txt"}, {"a.txt"}, 0},
        {{"--level", "9", out, dir / "a.txt", "-q"}, {"a.txt"}, 8},
        // After "--" everything is an operand, even what looks like an option.
        {{"-q", out, "--", dir / "-q", dir / "a.txt"}, {"-q", "a.txt"}, 8},
    };
    for (const Case& c : cases) {
        // The trace reads three arguments, so a new case needs at least that many.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        std::vector<std::string> args = {"-s", stub_path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_packer(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "");  // -q wherever it stood
        EXPECT_EQ(member_names(out), c.members);
        Packed p = read_packed(read_file(out));
        ASSERT_TRUE(p.ok) << p.error;
        // Members are sorted by name and "-" comes before "a", so the last entry is a.txt in the
        // "-q" case as well.
        EXPECT_EQ(p.entries.back().method, c.method);
    }
}

// A wrong command line ends with status 2, while failures met during the work, such as an
// unreadable list, end with 1. No case gives a stub with -s, and the list named after -T does not
// exist, yet the usage message is the one expected.
TEST(PackerOptions, UsageErrorsOfTheNewOptions) {
    TempDir dir;
    make_file(dir / "a.txt", "a\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-j", "0", dir / "out.sfx", dir / "a.txt"}, "jobs must be 1 to 1024, not 0"},
        {{"--jobs=x", dir / "out.sfx", dir / "a.txt"}, "jobs must be 1 to 1024, not x"},
        {{"--level=13", dir / "out.sfx", dir / "a.txt"}, "level must be 0 to 12, not 13"},
        {{"--prefix", "../up", dir / "out.sfx", dir / "a.txt"}, "holds a \"..\" component"},
        {{"--prefix", "/abs/", dir / "out.sfx", dir / "a.txt"}, "must be relative"},
        {{"--prefix=./", dir / "out.sfx", dir / "a.txt"}, "names no folder"},
        {{"--best=1", dir / "out.sfx", dir / "a.txt"}, "option takes no value: --best"},
        {{"--exclude"}, "option needs a value: --exclude"},
        {{"--no-such", dir / "out.sfx", dir / "a.txt"}, "unknown option: --no-such"},
        {{"-T", dir / "list"}, "an OUTPUT is needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = run_packer(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused command line must leave nothing behind, neither an output nor a temporary file
        // beside it.
        EXPECT_EQ(listing(dir.path()), (Names{"a.txt"}));
    }
    // Every option of the table is in the usage text.
    RunResult h = run_packer({"--help"});
    ASSERT_EQ(h.exit_status, 0);
    // SOURCE_DATE_EPOCH is an environment variable and not an option, but the help has to mention
    // it too.
    for (const char* o : {"-j, --jobs N", "--exclude PATTERN", "-T, --files-from FILE", "--null", "--prefix NAME/",
                          "--best", "-l, --level N", "SOURCE_DATE_EPOCH"})
        EXPECT_NE(h.out.find(o), std::string::npos) << o;
}

// A pattern that matches a folder takes everything below it along: build/obj/x.o matches no
// pattern itself and goes only because build/ does.
TEST(PackerOptions, ExcludeLeavesOutNamesAndFoldersWithAllBelowThem) {
    TempDir dir;
    build_tree(dir / "in", {{"keep.txt", "k\n"},
                            {"notes.log", "l\n"},
                            {"build/", ""},
                            {"build/obj/", ""},
                            {"build/obj/x.o", "o\n"},
                            {"src/", ""},
                            {"src/a.c", "c\n"},
                            {"src/deep/", ""},
                            {"src/deep/build/", ""},
                            {"src/deep/build/y.o", "o\n"},
                            {"src/deep/z.tmp", "t\n"},
                            {"docs/", ""},
                            {"docs/old/", ""},
                            {"docs/old/readme.txt", "r\n"},
                            {"docs/new.txt", "n\n"}});
    std::string out = dir / "out.sfx";
    // "*.log" and "build" match last components anywhere; "docs/o*" matches
    // a whole name; in "src*.tmp" the "*" crosses "/".
    RunResult r = run_packer({"-s", stub_path(), "--exclude", "*.log", "--exclude=build", out, dir / "in",
                              "--exclude", "docs/o*", "--exclude", "src*.tmp"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // src/deep/ stays as an empty folder: its build/ and its z.tmp are both left out, but no
    // pattern matches the folder's own name. docs/new.txt stays because "docs/o*" wants an "o"
    // after the slash.
    EXPECT_EQ(member_names(out), (Names{"docs/", "docs/new.txt", "keep.txt", "src/", "src/a.c", "src/deep/"}));

    // The members of an input archive too, with the folders above them.
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('kept/a.txt', 'a')
    z.writestr('kept/b.log', 'b')
    z.writestr('build/c.txt', 'c')
)";
    RunResult py = run_python(script, {dir / "in.zip"});
    if (py.exit_status == 127) GTEST_SKIP() << "no python3";
    ASSERT_EQ(py.exit_status, 0) << py.err;
    r = run_packer({"-s", stub_path(), out, dir / "in.zip", "--exclude", "*.log", "--exclude", "build"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // This archive has no entries for its folders. build/c.txt therefore goes because of a folder
    // that exists only as part of its name, and no kept/ member is made up for the file that
    // stays.
    EXPECT_EQ(member_names(out), (Names{"kept/a.txt"}));
}

// Listed paths are relative to the packer's working folder and become the member names once a
// leading "./" and doubled slashes are gone. A path reached twice, by its own entry and through a
// listed folder, gives one member.
TEST(PackerOptions, FilesFromStandardInputSeparatedByNul) {
    TempDir dir;
    small_tree(dir / "work");
    std::string cwd = dir / "work";
    // As `find . -print0` lists it: every path once. The second time, the
    // output of the first is listed too, and left out.
    Names whole = {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "top.txt"};
    // The first round starts without an out.sfx; the second finds the one the first has left in
    // the folder being packed.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::string find_list = nul_list({".", "./docs", "./docs/a.txt", "./docs/sub", "./docs/sub/b.txt", "./top.txt"});
        if (run == 1) find_list += nul_list({"./out.sfx"});
        RunResult r = run_packer_in(cwd, {"-s", stub_path(), "--null", "-T", "-", "out.sfx"}, find_list);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(member_names(cwd + "/out.sfx"), whole);
        // Comparing with run == 1 checks both directions: the warning must appear in the second
        // round and must be absent in the first.
        EXPECT_EQ(r.err.find("out.sfx: the output itself, left out") != std::string::npos, run == 1) << r.err;
    }
    // The cases below write their output outside the working folder, so a leftover out.sfx would
    // be an ordinary file there, and the case that lists "." would pack it.
    unlink((cwd + "/out.sfx").c_str());

    // A listed file does not bring in the folders above it, and a listed folder brings in what is
    // below it but not its own parent. In the second case docs/sub/b.txt comes before its folder
    // in the list and is still packed only once.
    struct Case {
        const char* what;
        std::string list;
        Names members;
        std::vector<std::string> options;
    } cases[] = {
        {"a file alone, its folders not", nul_list({"docs/sub/b.txt"}), {"docs/sub/b.txt"}, {}},
        {"a folder below its listed name, a file in it once", nul_list({"./docs/sub/b.txt", "docs//sub/"}),
         {"docs/sub/", "docs/sub/b.txt"}, {}},
        {"the working folder", nul_list({".", "top.txt"}), whole, {}},
        {"empty entries skipped", nul_list({"", "", "top.txt", ""}), {"top.txt"}, {}},
        {"an excluded folder with what is listed below it", nul_list({"docs", "./docs/sub/b.txt", "top.txt"}),
         {"top.txt"}, {"--exclude", "docs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Here --null follows -T, while the rounds above give it first: the separator must apply
        // to the list in either order.
        std::vector<std::string> args = {"-s", stub_path(), "-T", "-", "--null", dir / "out.sfx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_packer_in(cwd, args, c.list);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(member_names(dir / "out.sfx"), c.members);
    }

    // A ".." component would land outside the extraction folder.
    RunResult r = run_packer_in(cwd, {"-s", stub_path(), "--null", "-T", "-", dir / "out.sfx"},
                                nul_list({"top.txt", "docs/../../x"}));
    // From the working folder, docs/../../x leads to x in the folder above it. The whole run is
    // refused, although top.txt in the same list is fine.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("the listed path docs/../../x holds a \"..\" component"), std::string::npos) << r.err;
}

// Without --null the list is split at line ends. Listed paths and inputs on the command line end
// up in one archive, sorted together.
TEST(PackerOptions, FilesFromAListFileBesideInputs) {
    TempDir dir;
    small_tree(dir / "work");
    make_file(dir / "extra.txt", "extra\n");
    // One path a line; a leading "/" is dropped from the member's name.
    std::string absolute = dir / "work/top.txt";
    make_file(dir / "list.txt", "docs/a.txt\n" + absolute + "\n");
    RunResult r = run_packer_in(dir / "work", {"-s", stub_path(), dir / "out.sfx", "-T", dir / "list.txt",
                                               dir / "extra.txt"}, "");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The same kind of full path gives different names: the input extra.txt is packed under its
    // last component, while the listed file keeps all its folders. The order expected here holds
    // when the temporary folder's path sorts after "extra.txt", as one under tmp/ does.
    EXPECT_EQ(member_names(dir / "out.sfx"), (Names{"docs/a.txt", "extra.txt", absolute.substr(1)}));

    // A listed path that is not there is refused, as an input would be.
    make_file(dir / "list.txt", "docs/missing.txt\n");
    r = run_packer_in(dir / "work", {"-s", stub_path(), dir / "out.sfx", "-T", dir / "list.txt"}, "");
    EXPECT_EQ(r.exit_status, 1);
    // The message shows the path as it stands in the list, not joined to the working folder.
    EXPECT_NE(r.err.find("cannot read docs/missing.txt: No such file or directory"), std::string::npos) << r.err;
    r = run_packer({"-s", stub_path(), dir / "out.sfx", "-T", dir / "no-list.txt"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("cannot read the list " + (dir / "no-list.txt")), std::string::npos) << r.err;
}

// The prefix is tidied before use: "./pkg-1.0//" becomes "pkg-1.0/". It gets no member of its own,
// so extraction has to create that folder from the names below it.
TEST(PackerOptions, PrefixPutsEveryMemberUnderOneFolder) {
    TempDir dir;
    small_tree(dir / "in");
    std::string out = dir / "out.sfx";
    RunResult r = run_packer({"-s", stub_path(), "--prefix", "./pkg-1.0//", out, dir / "in"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(member_names(out), (Names{"pkg-1.0/docs/", "pkg-1.0/docs/a.txt", "pkg-1.0/docs/sub/",
                                        "pkg-1.0/docs/sub/b.txt", "pkg-1.0/top.txt"}));
    RunResult x = extract(out, dir / "x");
    ASSERT_EQ(x.exit_status, 0) << x.out << x.err;
    EXPECT_EQ(listing(dir / "x"), (Names{"pkg-1.0"}));
    EXPECT_EQ(read_file(dir / "x/pkg-1.0/docs/sub/b.txt"), "b\n");
    // The prefix counts toward the name length the stub takes.
    r = run_packer({"-s", stub_path(), "--prefix", std::string(505, 'p'), out, dir / "in"});
    // With its slash the prefix takes 506 bytes. "docs/" then comes to 511 and just fits, but
    // "top.txt" comes to 513, so the run is refused.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("the self-extractor takes at most 511"), std::string::npos) << r.err;
}

// Checks that a higher level really packs smaller, and that the stub can read what each tested
// level writes.
TEST(PackerOptions, LevelsSpanTheWholeRange) {
    TempDir dir;
    std::string text;
    // The multiplication scatters the numbers (0, 7919, 5831, ...), so neighbouring lines share
    // their words but not their digits. That leaves the levels something to differ in; plainly
    // repeated text could come out the same size at each. The largest product, 19999 * 7919, still
    // fits an int.
    for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i * 7919 % 10007) + " of a list\n";
    make_file(dir / "t.txt", text);
    std::map<std::string, uint32_t> sizes;
    for (const char* level : {"1", "6", "12"}) {
        SCOPED_TRACE(level);
        RunResult r = run_packer({"-s", stub_path(), "-l", level, dir / "t.sfx", dir / "t.txt"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        Packed p = read_packed(read_file(dir / "t.sfx"));
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.entries.at(0).method, 8);
        sizes[level] = p.entries.at(0).csize;
        // The lambda is called on the spot to fill in the options. With -t the stub unpacks the
        // member only to check it and writes no file.
        RunResult t = run_stub([&] {
            RunOptions o;
            o.program = dir / "t.sfx";
            o.args = {"-t", "-qq"};
            return o;
        }());
        EXPECT_EQ(t.exit_status, 0) << t.out << t.err;
    }
    EXPECT_LT(sizes["6"], sizes["1"]);
    EXPECT_LT(sizes["12"], sizes["6"]);
    // --best is the top level.
    ASSERT_EQ(run_packer({"-s", stub_path(), "--best", dir / "best.sfx", dir / "t.txt"}).exit_status, 0);
    // t.sfx still holds the result of the loop's last round, so "12" must stay last in its list
    // for this comparison to mean anything.
    EXPECT_TRUE(read_file(dir / "best.sfx") == read_file(dir / "t.sfx"));
}

// Times later than the epoch are brought down to it and earlier ones are kept. Trees that differ
// only in times past the epoch therefore pack to the same bytes.
TEST(PackerOptions, SourceDateEpochGivesTheSameBytesForTreesThatDifferInTimes) {
    TempDir dir;
    const time_t epoch = utc(2024, 6, 1, 12, 0, 1);  // an odd second
    const time_t older = utc(2020, 1, 1, 0, 0, 0);
    for (const char* tree : {"one", "two"}) {
        // "one" gets times months after the epoch, "two" times from an hour after it. Both must
        // lie past the epoch, or they would be kept and the outputs would differ; old.txt has the
        // same early time in both trees.
        time_t t = tree[0] == 'o' ? utc(2025, 1, 1, 0, 0, 0) : utc(2024, 6, 1, 12, 0, 1) + 3600;
        build_tree(dir / tree, {{"new.txt", "new\n", 0644, t},
                                {"folder/", "", 0755, t + 60},
                                {"folder/newer.txt", "newer\n", 0644, t + 7},
                                {"old.txt", "old\n", 0644, older}});
    }
    // DOS times are local times, so the zone is fixed to make the expected values hold on any
    // machine.
    std::map<std::string, std::string> env = {{"TZ", "UTC0"}, {"SOURCE_DATE_EPOCH", std::to_string(epoch)}};
    ASSERT_EQ(run_packer({"-s", stub_path(), dir / "one.sfx", dir / "one"}, env).exit_status, 0);
    ASSERT_EQ(run_packer({"-s", stub_path(), dir / "two.sfx", dir / "two"}, env).exit_status, 0);
    std::string one = read_file(dir / "one.sfx");
    EXPECT_TRUE(one == read_file(dir / "two.sfx"));

    Packed p = read_packed(one);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.entries.size(), 4u);
    for (const Entry& e : p.entries) {
        SCOPED_TRACE(e.name);
        bool old = e.name == "old.txt";
        uint8_t flags = 0;
        uint32_t t = 0;
        size_t size = 0;
        ASSERT_TRUE(timestamp_block(e.local_extra, flags, t, size));
        EXPECT_EQ(t, static_cast<uint32_t>(old ? older : epoch));
        // 12:00:01 has no DOS form: 12:00:00, never the second after.
        uint32_t want = old ? ((40u << 25) | (1u << 21) | (1u << 16)) : ((44u << 25) | (6u << 21) | (1u << 16) | (12u << 11));
        // A DOS time holds the year since 1980 from bit 25, the month from bit 21, the day from
        // bit 16, the hour from bit 11 and half the seconds in the lowest bits. 2024 gives 44, and
        // second 1 halves to 0.
        EXPECT_EQ(e.dos_time, want);
    }
    RunResult bad = run_packer({"-s", stub_path(), dir / "bad.sfx", dir / "one"}, {{"SOURCE_DATE_EPOCH", "soon"}});
    // A bad value in the environment counts as a failed run with status 1, not as a usage error
    // with status 2.
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH is not a number of seconds since 1970: soon"), std::string::npos)
        << bad.err;
}

// Installers through the built packer and stub: the program runs in a
// private folder with its arguments and the user's, sees where it was
// started from, gives the stub its exit status, and the folder is gone
// afterwards (kept with --keep, fixed with --target); nothing runs after a
// damaged member, under any other command line, or from a damaged block.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_stub.h"

namespace {

// Packs a small tree into a self-extracting file with the real packer, runs that file, and judges
// the run by its status, its two streams and what is left on disk. Tests share the Installer
// fixture: pack() must write the file first, then started() describes a run from the caller
// folder, with the private folder's parent pointed at an otherwise empty one. An entry count of
// zero in that parent afterwards therefore shows that the private folder is gone. Existence is
// asked with lstat, so a dangling link still counts as something left behind.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Resolves links so that a path built by the test equals the one the program prints, even when the
// temporary directory is itself reached through a link. A path that cannot be resolved comes back
// unchanged.
std::string real(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : path;
}

// Splits at newlines without keeping them. "a\nb\n" gives two lines, not three, and empty text
// gives none, which is what lets names_in() count an empty listing as zero.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without its newline ends at the end of the text; the step past it then ends
        // the loop.
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// The value after "key=" on the first line that has it.
std::string field(const std::string& text, const std::string& key) {
    // The comparison covers the key and its "=", so asking for "path" does not stop at a line
    // starting "paths=".
    for (const std::string& l : lines(text))
        if (l.compare(0, key.size() + 1, key + "=") == 0) return l.substr(key.size() + 1);
    // A visible marker keeps a key that was never printed apart from one printed with an empty
    // value.
    return "<none>";
}

// Counts the lines of a listing that includes hidden names but not "." and "..", so a leftover dot
// file is noticed too. A folder that does not exist also gives 0, because the complaint goes to
// standard error; the fixture creates the folders counted here.
size_t names_in(const std::string& dir) {
    RunOptions o;
    o.program = "/bin/ls";
    o.args = {"-A", dir};
    return lines(run_stub(o).out).size();
}

// An installer of a small tree, packed in front of the stub under test.
// The program is `sh -c SCRIPT sh`, so the fixed arguments and the user's
// are the script's "$@".
struct Installer : ::testing::Test {
    // Must stay the first member: members are initialised in order of declaration, and the paths
    // below are built from it.
    TempDir dir;
    // The tree is what gets packed, the caller folder is where the installer is started, and the
    // parent is where private folders are made. Keeping them apart lets a test tell which of them
    // a run has touched.
    std::string tree = dir / "tree", caller = dir / "caller", parent = dir / "tmp";
    std::string sfx = dir / "setup.sfx";

    Installer() {
        mkdir(tree.c_str(), 0755);
        mkdir((tree + "/sub").c_str(), 0755);
        mkdir(caller.c_str(), 0755);
        mkdir(parent.c_str(), 0755);
        write_file(tree + "/data.txt", "the packed data\n");
        write_file(tree + "/sub/more.txt", "more\n");
    }

    // Extra options go after the script's own "sh", which becomes $0, so a further --run-arg is $1
    // and the user's arguments follow it. Level 0 leaves the members' text readable in the file,
    // which the damage test relies on to find its byte. The function returns void because
    // ASSERT_EQ needs that; a failed assertion leaves this function only, not the calling test.
    void pack(const std::string& script, const std::vector<std::string>& more = {}) {
        RunOptions o;
        o.program = WEXOR_PACKER_PATH;
        o.args = {"-q", "-l", "0", "-s", stub_path(), "--run", "/bin/sh", "--run-arg", "-c", "--run-arg", script,
                  "--run-arg", "sh"};
        o.args.insert(o.args.end(), more.begin(), more.end());
        o.args.push_back(sfx);
        o.args.push_back(tree);
        RunResult r = run_stub(o);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }

    // Only describes the run, so a test can still change the folder, environment or arguments
    // before starting it, plainly or on a terminal.
    RunOptions started(const std::vector<std::string>& args = {}) {
        RunOptions o;
        o.program = sfx;
        o.args = args;
        o.cwd = caller;
        o.env_set["WEXORSFX_TMPDIR"] = parent;
        return o;
    }
};

// Prints one "key=value" line per fact for field() to read. The data value spans two lines, since
// it joins two files, so it is searched for as a whole instead. Status 7 is one that a plain
// success could not produce.
const char kReport[] =
    "echo \"pwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
    "echo \"caller=$WEXORSFX_CALLER_DIR\"; echo \"path=$WEXORSFX_PATH\";"
    "echo \"paths=$(env | grep -c '^WEXORSFX_PATH=')\"; echo \"data=$(cat data.txt sub/more.txt)\"; exit 7";

}  // namespace

TEST_F(Installer, RunsInAPrivateFolderWithItsArgumentsTheUsersAndTheVariables) {
    pack(kReport, {"--run-arg", "fixed one"});
    // Everything after "--" belongs to the program, so "-t" must arrive as an argument and not
    // make the stub test the archive.
    RunOptions o = started({"--", "user a", "-t"});
    // A value already in the environment must be replaced: the script counts the variable's
    // entries, and a second one beside the old would give 2.
    o.env_set["WEXORSFX_PATH"] = "/an/old/value";
    RunResult r = run_stub(o);
    EXPECT_EQ(r.exit_status, 7) << r.err;
    EXPECT_EQ(r.err, "");  // no banner, no member lines
    std::string folder = field(r.out, "pwd");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the random end of the folder's name is left open.
    EXPECT_EQ(folder.rfind(real(parent) + "/wexorsfx-", 0), 0u) << r.out;
    std::vector<std::string> args;
    for (const std::string& l : lines(r.out))
        if (l.compare(0, 4, "arg=") == 0) args.push_back(l.substr(4));
    EXPECT_EQ(args, (std::vector<std::string>{"fixed one", "user a", "-t"}));
    EXPECT_EQ(field(r.out, "caller"), real(caller));
    EXPECT_EQ(field(r.out, "path"), real(sfx));
    EXPECT_EQ(field(r.out, "paths"), "1");
    EXPECT_NE(r.out.find("data=the packed data\nmore\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(names_in(parent), 0u);
    EXPECT_EQ(names_in(caller), 0u);
}

TEST_F(Installer, TheFolderGoesUnderTheFirstParentNamed) {
    pack("pwd");
    std::string other = dir / "other";
    mkdir(other.c_str(), 0755);
    const struct {
        const char *own, *tmpdir;
        // Owns its text because the expected values are joined on the spot; a pointer into such a
        // temporary would dangle once the table is built.
        std::string expected;
    } cases[] = {{"", "", "/tmp/wexorsfx-"},
                 {"", other.c_str(), real(other) + "/wexorsfx-"},
                 {parent.c_str(), other.c_str(), real(parent) + "/wexorsfx-"}};
    for (const auto& c : cases) {
        RunOptions o = started();
        // Replaces the whole map, including the parent that started() had set. Both variables are
        // always given, so one inherited from the test's own environment cannot decide the case;
        // an empty value counts as not set.
        o.env_set = {{"WEXORSFX_TMPDIR", c.own}, {"TMPDIR", c.tmpdir}};
        RunResult r = run_stub(o);
        std::string folder = r.out.substr(0, r.out.find('\n'));
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(folder.rfind(c.expected, 0), 0u) << folder;
        EXPECT_FALSE(exists(folder)) << folder;
    }
    // A named parent that cannot be used is an error with status 50, not a reason to try the next
    // choice.
    RunOptions o = started();
    o.env_set["WEXORSFX_TMPDIR"] = dir / "missing";
    RunResult r = run_stub(o);
    EXPECT_EQ(r.exit_status, 50);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error:  cannot create " + dir / "missing" + "/wexorsfx-XXXXXX\n        No such file or directory\n");
}

TEST_F(Installer, TheProgramsStatusIsTheStubs) {
    // The folder is printed before the user's command is evaluated, so its name is known even when
    // that command kills the shell.
    pack("pwd; eval \"$1\"");
    // A normal exit passes through unchanged, while death by a signal becomes 128 plus its number:
    // SIGTERM is 15 and gives 143, SIGKILL is 9 and gives 137.
    const struct {
        const char* command;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 42", 42}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        RunResult r = run_stub(started({"--", c.command}));
        EXPECT_EQ(r.exit_status, c.status) << c.command << r.err;
        EXPECT_FALSE(exists(r.out.substr(0, r.out.find('\n')))) << c.command;
    }
}

TEST_F(Installer, AProgramThatCannotStartEndsWith127AndTheFolderGoes) {
    // Packs by hand because pack() always names /bin/sh. The packer accepts an absolute program
    // that does not exist, so the failure appears only when the stub tries to start it.
    RunOptions p;
    p.program = WEXOR_PACKER_PATH;
    p.args = {"-q", "-s", stub_path(), "--run", "/nonexistent/setup", sfx, tree};
    ASSERT_EQ(run_stub(p).exit_status, 0);
    RunResult r = run_stub(started());
    EXPECT_EQ(r.exit_status, 127);
    EXPECT_EQ(r.err, "error:  cannot run /nonexistent/setup\n        No such file or directory\n");
    EXPECT_EQ(names_in(parent), 0u);
}

TEST_F(Installer, RemovalFollowsNoLinkAndTakesWhatTheProgramLeft) {
    // Lies outside the private folder but is linked from it twice, directly and through its
    // folder. A removal that followed either link would destroy it.
    write_file(caller + "/mine.txt", "the user's\n");
    pack("pwd; ln -s \"$WEXORSFX_CALLER_DIR\" link; ln -s \"$WEXORSFX_CALLER_DIR/mine.txt\" file-link;"
         "mkdir -p a/b/c; echo x > a/b/c/x; chmod a-w a/b/c/x sub/more.txt");
    RunResult r = run_stub(started());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(real(parent) + "/wexorsfx-", 0), 0u) << r.out;
    EXPECT_EQ(names_in(parent), 0u);
    EXPECT_EQ(read_file(caller + "/mine.txt"), "the user's\n");
}

TEST_F(Installer, KeepLeavesTheFolderAndNamesIt) {
    pack("pwd", {"--keep"});
    RunResult r = run_stub(started());
    std::string folder = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(r.exit_status, 0);
    // The notice goes to standard error, leaving standard output to the program alone.
    EXPECT_EQ(r.err, "wexorsfx:  kept " + folder + "\n");
    EXPECT_EQ(read_file(folder + "/data.txt"), "the packed data\n");
}

TEST_F(Installer, ATargetIsMadeReplacedWithoutAQuestionAndKept) {
    pack("pwd; cat data.txt", {"--target", "inst/sub"});
    // The relative target is taken from the folder the user started in, and its missing parent
    // "inst" has to be made as well.
    std::string target = caller + "/inst/sub";
    for (int run = 0; run < 2; ++run) {
        // The second run finds the files of the first, one of them changed:
        // replaced without a question (standard input is at its end).
        if (run == 1) write_file(target + "/data.txt", "changed\n");
        RunResult r = run_stub(started());
        EXPECT_EQ(r.exit_status, 0) << run << r.err;
        EXPECT_EQ(r.err, "") << run;
        EXPECT_EQ(r.out, real(target) + "\nthe packed data\n") << run;
        EXPECT_EQ(read_file(target + "/sub/more.txt"), "more\n");
    }
    // With a target the files go straight there, so no private folder may be left either.
    EXPECT_EQ(names_in(parent), 0u);
}

TEST_F(Installer, ADamagedMemberRunsNothingAndTheFolderGoes) {
    pack("echo RAN");
    std::string bytes = read_file(sfx);
    // The text can be found because pack() stores members uncompressed. Changing one letter in
    // place keeps every size and offset right, so only the CRC can give the damage away.
    size_t at = bytes.find("the packed data");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'T';
    write_file(sfx, bytes, 0755);
    RunResult r = run_stub(started());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out.find("RAN"), std::string::npos);
    EXPECT_NE(r.err.find("bad CRC"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(parent), 0u);
    EXPECT_EQ(names_in(caller), 0u);  // extracted into the private folder only
}

TEST_F(Installer, EveryOtherCommandLineWorksAsBeforeAndRunsNothing) {
    pack("echo RAN");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
    } cases[] = {{{"-t"}, 0, "No errors detected"},
                 {{"-d", "out"}, 0, "extracting: out/data.txt"},
                 {{"-p", "data.txt"}, 0, "the packed data\n"},
                 {{"-qq", "sub/*"}, 0, ""}};
    for (const auto& c : cases) {
        RunResult r = run_stub(started(c.args));
        EXPECT_EQ(r.exit_status, c.status) << c.args[0] << r.err;
        // An empty expected text is found in any output, so the quiet case is judged by its status
        // and by the file checked after the loop.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << r.out;
        EXPECT_EQ(r.out.find("RAN"), std::string::npos) << c.args[0];
    }
    EXPECT_EQ(read_file(caller + "/out/data.txt"), "the packed data\n");
    EXPECT_EQ(read_file(caller + "/sub/more.txt"), "more\n");
    EXPECT_EQ(names_in(parent), 0u);
}

TEST_F(Installer, SignalsSentToTheStubReachTheProgramAndTheFolderStillGoes) {
    const struct {
        int signum;
        const char* trap;  // the program's answer, or none
        int status;
        bool by_terminal;  // Ctrl-C typed on the terminal instead
    } cases[] = {{SIGINT, "echo got-it; exit 5", 5, false},
                 {SIGTERM, "echo got-it; exit 6", 6, false},
                 {SIGHUP, "echo got-it; exit 7", 7, false},
                 {SIGINT, nullptr, 128 + SIGINT, false},
                 {SIGINT, "echo got-it; exit 5", 5, true}};
    for (const auto& c : cases) {
        // The shell runs a trap only once its foreground command has ended, so the short sleep
        // keeps the answer to a signal prompt.
        std::string script = "pwd; echo ready; while :; do sleep 0.05; done";
        if (c.trap)
            script = "trap '" + std::string(c.trap) + "' " + (c.signum == SIGINT ? "INT" : c.signum == SIGTERM ? "TERM" : "HUP") +
                     "; " + script;
        pack(script);
        PtyRun pty;
        ASSERT_TRUE(pty.start(started()));
        // The trap is set ahead of the rest of the script, so once "ready" appears it is in place;
        // a signal sent sooner could end the shell by default.
        ASSERT_TRUE(pty.wait_for("ready")) << pty.output();
        // A typed Ctrl-C is turned into SIGINT by the terminal for its whole foreground process
        // group, whereas send_signal is the direct way.
        if (c.by_terminal)
            ASSERT_TRUE(pty.send("\x03"));
        else
            ASSERT_TRUE(pty.send_signal(c.signum));
        RunResult r = pty.wait_exit();
        EXPECT_EQ(r.exit_status, c.status) << c.signum << pty.output();
        // Compares two truths, so the case without a trap also fails if the answer shows up.
        EXPECT_EQ(pty.output().find("got-it") != std::string::npos, c.trap != nullptr) << pty.output();
        EXPECT_EQ(names_in(parent), 0u) << c.signum;
    }
}

TEST_F(Installer, WithoutABlockOrWithADamagedOneTheFileIsAnOrdinaryArchive) {
    // Neither stub holds the signature: the bytes in front of a plain
    // archive's first header are the stub's own.
    EXPECT_EQ(stub_bytes().find("WexorRun"), std::string::npos);
    pack("echo RAN");
    const std::string packed = read_file(sfx);
    // The block ends with a four-byte length and then the eight-byte signature, so the length
    // starts 4 before the match. Were the signature absent, the subtraction would still leave a
    // huge number, which the next check catches.
    const size_t trailer = packed.find("WexorRun") - 4;
    ASSERT_LT(trailer, packed.size());
    // Overwrites bytes without changing the file's length, so the archive behind the block keeps
    // its offsets and only the block is damaged.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string b = packed;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    RunOptions plain;
    plain.program = WEXOR_PACKER_PATH;
    plain.args = {"-q", "-l", "0", "-s", stub_path(), dir / "plain.sfx", tree};
    ASSERT_EQ(run_stub(plain).exit_status, 0);
    // Offsets count from the length field: trailer + 11 is the signature's last letter, and
    // trailer - 1 the last byte of the block's contents. Lengths are little-endian, so 01 00 01 00
    // is 65,537, one more than the largest block. Strings holding NUL bytes are given their size,
    // or they would be cut at the first one.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no block", read_file(dir / "plain.sfx")},
        {"signature off by one byte", with(trailer + 11, "m")},
        {"length zero", with(trailer, std::string(4, '\0'))},
        {"length past the file's start", with(trailer, "\xff\xff\xff\x7f")},
        {"length past the largest block", with(trailer, std::string("\x01\x00\x01\x00", 4))},
        {"only the flags", with(trailer, std::string("\x01\x00\x00\x00", 4))},
        {"no NUL at the end", with(trailer - 1, "x")},
    };
    for (const auto& c : cases) {
        write_file(sfx, c.bytes, 0755);
        // These are the two command lines that would start the program of an intact installer, so
        // both must fall back to plain extraction.
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
            std::string out = caller + "/out";
            RunOptions o = started(args);
            o.cwd = out;
            mkdir(out.c_str(), 0755);
            RunResult r = run_stub(o);
            EXPECT_EQ(r.exit_status, 0) << c.what << r.err;
            EXPECT_EQ(r.out.rfind("WexorSFX ", 0), 0u) << c.what << r.out;  // the banner first
            EXPECT_EQ(r.out.find("RAN"), std::string::npos) << c.what;
            EXPECT_EQ(read_file(out + "/data.txt"), "the packed data\n") << c.what;
            // The folder is removed after each run so that the next one extracts into an empty
            // place and does not meet files already there.
            RunOptions rm;
            rm.program = "/bin/rm";
            rm.args = {"-rf", out};
            run_stub(rm);
        }
    }
    EXPECT_EQ(names_in(parent), 0u);
}

TEST_F(Installer, ThePackerRefusesWhatTheStubCouldNotRun) {
    mkdir((dir / "empty").c_str(), 0755);
    // Status 2 is for options that are wrong in themselves, 1 for those that do not fit the
    // members or the size limit. Doubled slashes and "." parts in a program's path are tolerated,
    // but ".." is refused even where it would lead to a member. The one accepted case must stay
    // last: it creates the output file, whose absence the refused cases check.
    const struct {
        std::vector<std::string> options;
        std::string input;
        int status;
        const char* message;
    } cases[] = {
        {{"--run-arg", "x"}, tree, 2, "--run-arg, --target and --keep need --run"},
        {{"--keep"}, tree, 2, "need --run"},
        {{"--run", ""}, tree, 2, "--run needs a program"},
        {{"--run", "/bin/true", "--target", ""}, tree, 2, "--target needs a folder"},
        {{"--run", "./missing.sh"}, tree, 1, "--run ./missing.sh: no such file among the members"},
        {{"--run", "sub"}, tree, 1, "no such file among the members"},
        {{"--run", "sub/../data.txt"}, tree, 1, "no such file among the members"},
        {{"--run", "../tree/data.txt"}, tree, 1, "no such file among the members"},
        {{"--run", "/bin/true", "--run-arg", std::string(70000, 'a')}, tree, 1, "more than 65,536 bytes"},
        {{"--run", "/bin/true"}, dir / "empty", 1, "--run needs at least one member"},
        {{"--run", ".//sub/./more.txt"}, tree, 0, ""},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.program = WEXOR_PACKER_PATH;
        o.args = {"-q", "-s", stub_path()};
        o.args.insert(o.args.end(), c.options.begin(), c.options.end());
        o.args.push_back(sfx);
        o.args.push_back(c.input);
        RunResult r = run_stub(o);
        EXPECT_EQ(r.exit_status, c.status) << c.options[1] << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(exists(sfx), c.status == 0) << c.options[1];
    }
}

TEST_F(Installer, OtherReadersTakeTheBlockForBytesBetweenMembers) {
    pack("true", {"--run-arg", "an argument"});
    RunOptions o;
    o.program = "/usr/bin/env";
    o.args = {"python3", "-c",
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "print(z.testzip(), sorted(z.namelist()), z.infolist()[0].header_offset)\n",
              sfx};
    RunResult r = run_stub(o);
    // Status 127 is how env reports a command it could not find, so a machine without Python skips
    // the test.
    if (r.exit_status == 127) GTEST_SKIP() << "no python3";
    const std::string bytes = read_file(sfx);
    // The block ends where the first local header begins.
    const size_t first_local = bytes.find("WexorRun") + 8;
    EXPECT_EQ(bytes.compare(first_local, 4, std::string("PK\x03\x04", 4)), 0);
    EXPECT_EQ(r.out, "None ['data.txt', 'sub/', 'sub/more.txt'] " + std::to_string(first_local) + "\n") << r.err;
}

// A program named by its path in the tree runs from there, by its own
// execute bit as the packer recorded it, never from PATH.
TEST_F(Installer, ARelativeProgramRunsFromTheTreeByItsOwnExecuteBit) {
    write_file(tree + "/setup.sh", "#!/bin/sh\necho \"ran $0 in $(pwd) with $*\"\nexit 3\n");
    // The bit has to be set before packing, since the packer records it and the stub's copy runs
    // by it.
    chmod((tree + "/setup.sh").c_str(), 0755);
    // A program of the same name on PATH must not be the one that runs.
    std::string decoy = dir / "bin";
    mkdir(decoy.c_str(), 0755);
    write_file(decoy + "/setup.sh", "#!/bin/sh\necho decoy\n");
    chmod((decoy + "/setup.sh").c_str(), 0755);
    RunOptions o;
    o.program = WEXOR_PACKER_PATH;
    o.args = {"-q", "-s", stub_path(), "--run", "setup.sh", "--run-arg", "fixed", sfx, tree};
    RunResult r = run_stub(o);
    ASSERT_EQ(r.exit_status, 0) << r.err;

    RunOptions run = started({"--", "mine"});
    run.env_set["PATH"] = decoy + ":/usr/bin:/bin";
    r = run_stub(run);
    EXPECT_EQ(r.exit_status, 3) << r.out << r.err;
    EXPECT_EQ(r.out.find("decoy"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" with fixed mine\n"), std::string::npos) << r.out;
    // A "#!" script sees as $0 the path it was executed by. The bare name therefore shows it was
    // started relative to the private folder; a search of PATH would have put a directory in
    // front.
    EXPECT_NE(r.out.find("ran setup.sh in " + real(parent) + "/wexorsfx-"), std::string::npos) << r.out;
    EXPECT_EQ(names_in(parent), 0u);
}

TEST_F(Installer, TheProgramGetsTheUsersZoneAsTheUserWroteIt) {
    // The stub may read a zone name by its file's path; the program must
    // still see the user's own words.
    pack("echo \"tz=$TZ\"");
    // The forms differ on purpose: a rule with daylight saving, a zone file's name, a name with a
    // leading colon, and a plain offset. One packed file serves them all, because the zone comes
    // from each run's environment.
    for (const char* tz : {"EST5EDT", "America/New_York", ":Europe/Paris", "JST-9"}) {
        RunOptions o = started();
        o.env_set["TZ"] = tz;
        RunResult r = run_stub(o);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(field(r.out, "tz"), tz);
    }
}

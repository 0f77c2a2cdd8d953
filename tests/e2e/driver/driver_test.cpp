// The built stub as a user starts it: help and usage errors, how it finds
// its own file from argv[0], hostile command lines, and the pager and the
// fatal-signal handler on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/version.h"
#include "support/run_stub.h"
#include "support/zip_builder.h"

namespace {

const std::string kBanner =
    "WexorSFX " WEXOR_VERSION_TEXT WEXOR_VERSION_SUFFIX " of " WEXOR_RELEASE_DATE ", by Corvana (" WEXOR_WEB_ADDRESS ").\n";
const std::string kUsage = "Valid options are -tfupcz and -d <exdir>; modifiers are -abjnoqCLDMVs$.\n";
const char kNoEndRecord[] = "End-of-central-directory signature not found";

std::string not_found(const std::string& argv0) { return "wexorsfx:  cannot find myself! [" + argv0 + "]\n"; }

RunResult run_as(const std::string& program, const std::string& argv0, const std::vector<std::string>& args) {
    RunOptions o;
    o.program = program;
    o.with_argv0(argv0);
    o.args = args;
    return run_stub(o);
}

std::string crlf_to_lf(std::string s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    return r;
}

}  // namespace

TEST(Stub, HelpOnStandardOutput) {
    RunResult r = run_stub({"-h"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, kBanner + kUsage);
    EXPECT_EQ(r.err, "");
}

TEST(Stub, UnknownLetterGivesUsageOnStandardError) {
    for (const char* bad : {"-y", "-qv", "-\xe9"}) {
        RunResult r = run_stub({bad});
        EXPECT_EQ(r.exit_status, 10) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(r.err, kBanner + kUsage) << bad;
    }
}

TEST(Stub, DirectoryOptionErrorsWithoutUsage) {
    RunResult r = run_stub({"-d"});
    EXPECT_EQ(r.exit_status, 10);
    EXPECT_EQ(r.err, "error:  must specify directory to which to extract with -d option\n");
    r = run_stub({"-da", "-db"});
    EXPECT_EQ(r.exit_status, 10);
    EXPECT_EQ(r.err, "error:  -d option used more than once (only one exdir allowed)\n");
}

TEST(Stub, CannotFindItselfUnderANameThatIsNoFile) {
    TempDir dir;
    for (const std::string& argv0 : {dir / "missing", dir / "missing.exe", std::string("./no/such/wexor")}) {
        RunResult r = run_as(stub_path(), argv0, {"-q"});
        EXPECT_EQ(r.exit_status, 9) << argv0;
        EXPECT_EQ(r.err, not_found(argv0)) << argv0;  // the name as given, not the ".exe" variant
        EXPECT_EQ(r.out, kBanner) << argv0;
    }
}

TEST(Stub, ADirectoryIsNoArchiveAndGivesNoMessage) {
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    mkdir((dir / "other.exe").c_str(), 0755);
    for (const std::string& argv0 : {dir / "sub", dir / "other"}) {
        RunResult r = run_as(stub_path(), argv0, {"-qq"});
        EXPECT_EQ(r.exit_status, 9) << argv0;
        EXPECT_EQ(r.err.find("cannot find myself"), std::string::npos) << argv0 << ": " << r.err;
    }
}

TEST(Stub, FindsItselfOnTheSecondTryWithExe) {
    // A copy without an archive behind it: once found, the search for the
    // end record fails, which is an archive error, not "cannot find myself".
    TempDir dir;
    std::string exe = write_sfx(dir.path(), "app.exe", "");
    ASSERT_FALSE(exe.empty());
    RunResult r = run_as(exe, dir / "app", {"-q"});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.err.find("cannot find myself"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kNoEndRecord), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "app.exe"), std::string::npos) << r.err;  // read as the ".exe" name
}

TEST(Stub, BareNameFoundThroughPathOpensItsOwnFile) {
    TempDir dir;
    std::string path = write_sfx(dir.path(), "wexorapp", "");
    ASSERT_FALSE(path.empty());
    RunOptions o;
    o.program = path;  // what a shell finds through PATH
    o.with_argv0("wexorapp");
    o.env_set["PATH"] = dir.path();
    o.args = {"-q"};
    o.cwd = "/";
    RunResult r = run_stub(o);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.err.find("cannot find myself"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kNoEndRecord), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wexorapp"), std::string::npos) << r.err;
}

TEST(Stub, HostileCommandLines) {
    TempDir dir;
    std::string self = write_sfx(dir.path(), "self", "");
    std::vector<std::string> many = {"-q"};
    for (int i = 0; i < 500; ++i) many.push_back("pattern" + std::to_string(i) + "\\*\xff");
    many.push_back("-x");
    for (int i = 0; i < 300; ++i) many.push_back(std::string(i % 7, '\x01') + "x");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"hundreds of patterns", many, 2},
        {"a long argument", {"-q", std::string(120000, 'a')}, 2},
        {"a long option", {"-" + std::string(120000, 'q')}, 2},
        {"empty strings", {"", "", "-x", ""}, 2},
        {"a long unknown option", {"-" + std::string(100000, '!')}, 10},
        {"a long directory", {"-qd" + std::string(100000, 'd'), "-t"}, 2},
    };
    for (const auto& c : cases) {
        RunResult r = run_as(self, self, c.args);
        EXPECT_EQ(r.term_signal, 0) << c.what;
        EXPECT_EQ(r.exit_status, c.status) << c.what << ": " << r.err.substr(0, 300);
    }
}

TEST(Stub, EmptyOrMissingArgv0) {
    // The kernel may hand over no argument vector at all, or an empty name:
    // either way the program opens its own file.
    TempDir dir;
    std::string self = write_sfx(dir.path(), "self", "");
    for (bool none : {false, true}) {
        RunOptions o;
        o.program = self;
        o.no_argv = none;
        o.with_argv0("");
        RunResult r = run_stub(o);
        EXPECT_EQ(r.term_signal, 0) << none;
        EXPECT_EQ(r.exit_status, 2) << none << ": " << r.err;
        EXPECT_EQ(r.err.find("cannot find myself"), std::string::npos) << r.err;
    }
}

// --- the pager and signals on a terminal ------------------------------------

namespace {

// A name that does not exist and is long enough to fill several screens in
// the "cannot find myself" message: 80 columns wrap it into many lines.
std::string long_missing_name() {
    std::string s = "/nonexistent/";
    while (s.size() < 4000) s += "0123456789";
    return s;
}

RunOptions paged(const std::string& argv0) {
    RunOptions o;
    o.with_argv0(argv0);
    o.args = {"-M"};
    return o;
}

}  // namespace

TEST(StubOnTerminal, PagerPausesAfterEachFullScreen) {
    const std::string name = long_missing_name();
    const std::string message = not_found(name);
    PtyRun pty;
    ASSERT_TRUE(pty.start(paged(name), 25, 80));
    ASSERT_TRUE(pty.wait_for("--More--(23)")) << pty.output();
    // 23 screen lines: the banner's, then 22 full lines of the message.
    std::string shown = crlf_to_lf(pty.output());
    EXPECT_EQ(shown, kBanner + message.substr(0, 22 * 80) + "--More--(23)");
    pty.drain(200);
    EXPECT_EQ(pty.rest(), "") << "output went on past the prompt";

    ASSERT_TRUE(pty.send(" "));  // a whole new page
    ASSERT_TRUE(pty.wait_for("--More--(46)")) << pty.output();
    EXPECT_NE(pty.output().find(message.substr(22 * 80, 23 * 80) + "--More--(46)"), std::string::npos);
    ASSERT_TRUE(pty.send("\r"));  // one more line
    ASSERT_TRUE(pty.wait_for("--More--(47)")) << pty.output();
    ASSERT_TRUE(pty.send("x\r"));  // other keys are ignored
    ASSERT_TRUE(pty.wait_for("--More--(48)")) << pty.output();
    ASSERT_TRUE(pty.send(" "));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 9);
    EXPECT_NE(crlf_to_lf(pty.output()).find(message.substr(message.size() - 100)), std::string::npos);
    EXPECT_TRUE(same_line_discipline(pty.before, pty.after));
    EXPECT_TRUE(pty.after.c_lflag & ECHO);
    EXPECT_TRUE(pty.after.c_lflag & ICANON);
}

TEST(StubOnTerminal, QuitAtThePromptEndsWithStatusZero) {
    for (const char* key : {"q", "Q"}) {
        const std::string name = long_missing_name();
        PtyRun pty;
        ASSERT_TRUE(pty.start(paged(name), 25, 80));
        ASSERT_TRUE(pty.wait_for("--More--(23)"));
        ASSERT_TRUE(pty.send(key));
        RunResult r = pty.wait_exit();
        EXPECT_EQ(r.exit_status, 0) << key;
        EXPECT_EQ(pty.output().find(name.substr(name.size() - 50) + "]"), std::string::npos);
        EXPECT_TRUE(same_line_discipline(pty.before, pty.after)) << key;
    }
}

TEST(StubOnTerminal, QuitInTheMiddleOfAMemberLeavesNoFileOfIt) {
    // The banner and 21 members fill 22 lines; the 23rd ends where the
    // progress line of the last member wraps, after its file was made and
    // before any of its data was written.
    TempDir dir;
    zipb::Archive a;
    for (int i = 1; i <= 21; ++i) a.members.push_back(zipb::stored("a" + std::to_string(100 + i), "small\n"));
    const std::string last(100, 'b');
    std::string data;
    while (data.size() < 300000) data += "a line of the last member, " + std::to_string(data.size()) + "\n";
    a.members.push_back(zipb::deflated(last, data));
    const std::string sfx = write_sfx(dir.path(), "x.sfx", zipb::build_string(a));
    RunOptions o;
    o.program = sfx;
    o.cwd = dir.path();
    o.args = {"-M"};
    PtyRun pty;
    ASSERT_TRUE(pty.start(o, 25, 80));
    ASSERT_TRUE(pty.wait_for("--More--(23)")) << pty.output();
    EXPECT_NE(crlf_to_lf(pty.output()).find("  inflating: ./" + last.substr(0, 80 - 15) + "--More--(23)"),
              std::string::npos)
        << pty.output();
    // The prompt is on the screen a moment before the key read turns echo
    // off: a key typed in between would be echoed by the terminal itself.
    struct termios now {};
    for (int i = 0; i < 500 && pty.settings(&now) && (now.c_lflag & ECHO); ++i) usleep(2000);
    ASSERT_FALSE(now.c_lflag & ECHO) << "the key read never began";
    ASSERT_TRUE(pty.send("q"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(pty.rest().find_first_not_of("\r "), std::string::npos) << pty.rest();  // only the prompt wiped
    for (int i = 1; i <= 21; ++i) EXPECT_EQ(read_file(dir / ("a" + std::to_string(100 + i))), "small\n") << i;
    struct stat st;
    EXPECT_NE(lstat((dir / last).c_str(), &st), 0) << "the member cut short left its file";
    EXPECT_TRUE(same_line_discipline(pty.before, pty.after));
}

TEST(StubOnTerminal, SignalsAtThePromptRestoreTheTerminal) {
    const struct {
        const char* what;
        int signum;  // 0: Ctrl-C typed on the terminal
        int status;
        const char* message;
    } cases[] = {
        {"Ctrl-C", 0, 80, nullptr},
        {"termination", SIGTERM, 80, nullptr},
        {"segmentation violation", SIGSEGV, 3, "error:  zipfile probably corrupt (segmentation violation)"},
        {"illegal instruction", SIGILL, 3, "error:  zipfile probably corrupt (illegal instruction)"},
    };
    for (const auto& c : cases) {
        PtyRun pty;
        ASSERT_TRUE(pty.start(paged(long_missing_name()), 25, 80));
        ASSERT_TRUE(pty.wait_for("--More--(23)")) << c.what;
        pty.drain(100);  // the key read has begun
        if (c.signum)
            ASSERT_TRUE(pty.send_signal(c.signum));
        else
            ASSERT_TRUE(pty.send("\x03"));
        RunResult r = pty.wait_exit();
        EXPECT_EQ(r.term_signal, 0) << c.what;
        EXPECT_EQ(r.exit_status, c.status) << c.what;
        if (c.message)
            EXPECT_NE(pty.rest().find(c.message), std::string::npos) << c.what << ": " << pty.rest();
        else
            EXPECT_EQ(pty.rest().find("error"), std::string::npos) << c.what;
        EXPECT_TRUE(same_line_discipline(pty.before, pty.after)) << c.what;
    }
}

TEST(StubOnTerminal, QuitAndHangUpAtThePromptRestoreTheTerminalAndEndByTheSignal) {
    const struct {
        const char* what;
        int signum;
        const char* keys;  // typed on the terminal; none: the signal is sent
    } cases[] = {
        {"Ctrl-\\", SIGQUIT, "\x1c"},
        {"hang-up", SIGHUP, nullptr},
    };
    for (const auto& c : cases) {
        PtyRun pty;
        ASSERT_TRUE(pty.start(paged(long_missing_name()), 25, 80));
        ASSERT_TRUE(pty.wait_for("--More--(23)")) << c.what;
        pty.drain(100);  // the key read has begun
        if (c.keys)
            ASSERT_TRUE(pty.send(c.keys));
        else
            ASSERT_TRUE(pty.send_signal(c.signum));
        RunResult r = pty.wait_exit();
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_status, -1) << c.what;
        EXPECT_EQ(r.term_signal, c.signum) << c.what;  // the caller sees the signal
        EXPECT_EQ(pty.rest().find("error"), std::string::npos) << c.what;
        EXPECT_TRUE(same_line_discipline(pty.before, pty.after)) << c.what;
    }
}

namespace {

// Waits until the terminal is (or is no longer) in the pager's mode: no
// echo, a key at a time.
bool pager_mode_becomes(const PtyRun& pty, bool on, int timeout_ms = 2000) {
    for (int waited = 0;; waited += 10) {
        struct termios now;
        if (pty.settings(&now) && ((now.c_lflag & (ECHO | ICANON)) == 0) == on) return true;
        if (waited >= timeout_ms) return false;
        usleep(10000);
    }
}

}  // namespace

TEST(StubOnTerminal, StopAtThePromptGivesTheTerminalBackAndContinuingPutsThePagerBack) {
    PtyRun pty;
    pty.job_control = true;
    ASSERT_TRUE(pty.start(paged(long_missing_name()), 25, 80));
    ASSERT_TRUE(pty.wait_for("--More--(23)")) << pty.output();
    ASSERT_TRUE(pager_mode_becomes(pty, true));
    // Ctrl-Z, then a stop sent from elsewhere (the handler works again after
    // the first stop), then one that cannot be caught: the shell puts its
    // own settings back while the program is stopped.
    const struct {
        const char* how;
        const char* keys;  // typed; none: the signal is sent
        int signum;
    } stops[] = {{"Ctrl-Z", "\x1a", SIGTSTP}, {"stop signal", nullptr, SIGTSTP}, {"uncaught stop", nullptr, SIGSTOP}};
    for (const auto& c : stops) {
        if (c.keys)
            ASSERT_TRUE(pty.send(c.keys));
        else
            ASSERT_TRUE(pty.send_signal(c.signum));
        ASSERT_NE(pty.wait_stopped(), 0) << c.how;
        struct termios stopped;
        ASSERT_TRUE(pty.settings(&stopped));
        if (c.signum == SIGSTOP)
            ASSERT_TRUE(pty.set_settings(pty.before));
        else
            EXPECT_TRUE(same_line_discipline(pty.before, stopped)) << c.how << ": stopped in the pager's mode";
        ASSERT_TRUE(pty.send_signal(SIGCONT));
        ASSERT_TRUE(pty.wait_continued()) << c.how;
        EXPECT_TRUE(pager_mode_becomes(pty, true)) << c.how << ": the pager's mode is not back";
    }
    // The same key read goes on: a single space, without Enter, pages.
    ASSERT_TRUE(pty.send(" "));
    ASSERT_TRUE(pty.wait_for("--More--(46)")) << pty.output();
    ASSERT_TRUE(pty.send("q"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(same_line_discipline(pty.before, pty.after));
}

TEST(StubOnTerminal, StopThatTheKernelDiscardsLeavesThePagerWorking) {
    // Leading a session of its own, the program has no shell to continue
    // it: the kernel drops the stop, and the key read goes on in its mode.
    PtyRun pty;
    ASSERT_TRUE(pty.start(paged(long_missing_name()), 25, 80));
    ASSERT_TRUE(pty.wait_for("--More--(23)")) << pty.output();
    ASSERT_TRUE(pager_mode_becomes(pty, true));
    ASSERT_TRUE(pty.send("\x1a"));
    pty.drain(200);
    EXPECT_TRUE(pager_mode_becomes(pty, true));
    ASSERT_TRUE(pty.send(" "));
    ASSERT_TRUE(pty.wait_for("--More--(46)")) << pty.output();
    ASSERT_TRUE(pty.send("q"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(same_line_discipline(pty.before, pty.after));
}

TEST(StubOnTerminal, AwayFromTheKeyReadQuitHangUpAndStopActAsByDefault) {
    // At the replace question the line is read as the terminal gives it: the
    // terminal is unchanged, and the signals do what they would do anyway.
    TempDir dir;
    zipb::Archive a;
    a.members.push_back(zipb::stored("a.txt", "new\n"));
    const std::string sfx = write_sfx(dir.path(), "x.sfx", zipb::build_string(a));
    ASSERT_TRUE(write_file(dir / "a.txt", "old\n"));
    const std::string question = "replace ./a.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const struct {
        const char* what;
        int signum;        // sent, or typed when keys is set
        const char* keys;
        bool ignored;      // ignored by whoever started the program (nohup)
    } cases[] = {
        {"Ctrl-\\", SIGQUIT, "\x1c", false},
        {"hang-up", SIGHUP, nullptr, false},
        {"Ctrl-Z", SIGTSTP, "\x1a", false},
        {"ignored hang-up", SIGHUP, nullptr, true},
        {"ignored quit", SIGQUIT, nullptr, true},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.cwd = dir.path();
        if (c.ignored) {
            o.program = "/bin/sh";
            o.args = {"-c", "trap '' HUP QUIT; exec \"$@\"", "sh"};
            for (const std::string& word : exec_command(sfx)) o.args.push_back(word);
        } else {
            o.program = sfx;
        }
        PtyRun pty;
        pty.job_control = true;
        ASSERT_TRUE(pty.start(o, 25, 80));
        ASSERT_TRUE(pty.wait_for(question)) << c.what << ": " << pty.output();
        pty.drain(100);  // the line read has begun
        if (c.keys)
            ASSERT_TRUE(pty.send(c.keys));
        else
            ASSERT_TRUE(pty.send_signal(c.signum));
        bool ends = !c.ignored && c.signum != SIGTSTP;
        if (c.signum == SIGTSTP) {
            ASSERT_NE(pty.wait_stopped(), 0) << c.what;
            ASSERT_TRUE(pty.send_signal(SIGCONT));
            ASSERT_TRUE(pty.wait_continued()) << c.what;
        }
        if (!ends) {
            pty.drain(200);
            ASSERT_TRUE(pty.send("n\r"));
        }
        RunResult r = pty.wait_exit();
        EXPECT_FALSE(r.timed_out) << c.what;
        if (ends) {
            EXPECT_EQ(r.term_signal, c.signum) << c.what;
        } else {
            EXPECT_EQ(r.term_signal, 0) << c.what;
            EXPECT_EQ(r.exit_status, 0) << c.what << ": " << pty.output();
        }
        EXPECT_EQ(read_file(dir / "a.txt"), "old\n") << c.what;
        EXPECT_TRUE(same_line_discipline(pty.before, pty.after)) << c.what;
    }
}

TEST(StubOnTerminal, PagingIsOffWhenStandardOutputIsAFile) {
    TempDir dir;
    const std::string name = long_missing_name();
    PtyRun pty;
    ASSERT_TRUE(pty.start(paged(name), 25, 80, dir / "out.txt"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 9);
    EXPECT_EQ(pty.output().find("--More--"), std::string::npos);
    EXPECT_NE(crlf_to_lf(pty.output()).find(not_found(name)), std::string::npos);
    EXPECT_EQ(read_file(dir / "out.txt"), kBanner);
}

TEST(StubOnTerminal, LongArchiveCommentIsPaged) {
    TempDir dir;
    zipb::Archive a;
    a.members.push_back(zipb::stored("a.txt", "hi\n"));
    std::string comment;
    for (int i = 1; i <= 60; ++i) comment += "comment line " + std::to_string(i) + "\n";
    a.comment = comment;
    std::string sfx = write_sfx(dir.path(), "c.sfx", zipb::build_string(a));
    RunOptions o;
    o.program = sfx;
    o.args = {"-zM"};
    PtyRun pty;
    ASSERT_TRUE(pty.start(o, 25, 80));
    ASSERT_TRUE(pty.wait_for("--More--(23)")) << pty.output();
    EXPECT_EQ(crlf_to_lf(pty.output()), kBanner + comment.substr(0, comment.find("comment line 23\n")) + "--More--(23)");
    ASSERT_TRUE(pty.send(" "));
    ASSERT_TRUE(pty.wait_for("--More--(46)")) << pty.output();
    EXPECT_NE(crlf_to_lf(pty.output()).find("comment line 45\n--More--(46)"), std::string::npos);
    ASSERT_TRUE(pty.send("q"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(pty.output().find("comment line 47"), std::string::npos);
    EXPECT_TRUE(same_line_discipline(pty.before, pty.after));
}

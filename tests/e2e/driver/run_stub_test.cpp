// The child-process runner itself: every end-to-end test relies on it giving
// the child exactly the argv[0], input, environment and directory asked for.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/run_stub.h"

namespace {

RunOptions shell(const std::string& script) {
    RunOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", script, "given-zero"};
    return o;
}

}  // namespace

TEST(RunStub, SeparatesStreamsAndReportsExitStatus) {
    RunResult r = run_stub(shell("printf out; printf err >&2; exit 7"));
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
}

TEST(RunStub, GivesInputEnvironmentAndDirectory) {
    TempDir dir;
    RunOptions o = shell("cat; printf '[%s][%s]' \"$WEXOR_X\" \"${HOME-unset}\"; pwd >&2");
    std::string big(300000, 'z');  // larger than a pipe: fed while the child is drained
    o.stdin_bytes = big;
    o.env_set["WEXOR_X"] = "x y";
    o.env_unset.push_back("HOME");
    o.cwd = dir.path();
    RunResult r = run_stub(o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, big + "[x y][unset]");
    EXPECT_EQ(r.err, dir.path() + "\n");
}

TEST(RunStub, ChosenArgv0ReachesTheProgram) {
    // The shell's own argument vector, as the kernel keeps it, starts with
    // the argv[0] we chose, not with the path that was executed.
    RunOptions o;
    o.program = "/bin/sh";
    o.with_argv0("-not-a-login");
    o.args = {"-c", "tr '\\0' ' ' </proc/$$/cmdline"};
    RunResult r = run_stub(o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("-not-a-login -c ", 0), 0u) << r.out;
}

TEST(RunStub, KillsAChildThatHangs) {
    RunOptions o = shell("sleep 30");
    o.timeout_ms = 300;
    RunResult r = run_stub(o);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.term_signal, SIGKILL);
}

TEST(RunStub, PtyGivesSizeKeysAndSettings) {
    PtyRun pty;
    ASSERT_TRUE(pty.start(shell("stty size; read line; echo got:$line; stty -echo"), 30, 100));
    ASSERT_TRUE(pty.wait_for("30 100"));
    ASSERT_TRUE(pty.send("hello\r"));
    ASSERT_TRUE(pty.wait_for("got:hello"));
    RunResult r = pty.wait_exit();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(pty.before.c_lflag & ECHO);
    EXPECT_FALSE(pty.after.c_lflag & ECHO);  // the child's change is seen
    EXPECT_FALSE(same_line_discipline(pty.before, pty.after));
}

TEST(RunStub, PtyJobIsStoppedByTheTerminalAndContinued) {
    // Ctrl-Z stops a foreground job; the shell's group is not orphaned, so
    // the kernel does not discard the stop. The job then ends by a signal.
    PtyRun pty;
    pty.job_control = true;
    ASSERT_TRUE(pty.start(shell("set -- $(cat /proc/$$/stat); [ \"$5\" -eq $$ ] && echo own-group; "
                                "read line; echo got:$line; kill -HUP $$")));
    ASSERT_TRUE(pty.wait_for("own-group"));
    ASSERT_TRUE(pty.send("\x1a"));
    EXPECT_EQ(pty.wait_stopped(), SIGTSTP);
    ASSERT_TRUE(pty.send_signal(SIGCONT));
    EXPECT_TRUE(pty.wait_continued());
    ASSERT_TRUE(pty.send("hello\r"));
    ASSERT_TRUE(pty.wait_for("got:hello"));
    RunResult r = pty.wait_exit();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.term_signal, SIGHUP);
}

TEST(RunStub, SfxIsStubFollowedByTail) {
    TempDir dir;
    std::string path = write_sfx(dir.path(), "a.sfx", "TAIL");
    ASSERT_FALSE(path.empty());
    std::string bytes = read_file(path);
    ASSERT_GT(stub_bytes().size(), 0u);
    EXPECT_EQ(bytes, stub_bytes() + "TAIL");
}

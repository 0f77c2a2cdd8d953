// Running the built stub (or any program) as a child process, the way a user
// or a shell would start it: a chosen argv[0], arguments, standard input,
// environment and working directory; exit status, standard output and
// standard error captured separately. A second form runs it on a
// pseudo-terminal so that a test can type keys and read what the screen gets.
// Also small helpers for temporary directories and self-extracting files.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

// The stub under test: the file named by the environment variable WEXOR_STUB
// when it is set (another build of the stub, such as the static one, runs
// the same tests), otherwise the one built with the tests. Absolute, so that
// a child started in another directory still finds it. A stub built for
// another architecture runs under the emulator named by WEXOR_STUB_EMULATOR.
const char* stub_path();

struct RunOptions {
    // Not an aggregate: run_stub({"-h"}) means a list of arguments.
    RunOptions() {}

    // The file that is executed (execve's path). Default: the built stub.
    std::string program = stub_path();
    // argv[0] as the program sees it; empty string allowed. Unset: `program`.
    std::string argv0;
    bool argv0_set = false;
    // Start with no argument vector at all (argc 0), where the kernel allows it.
    bool no_argv = false;
    std::vector<std::string> args;
    // Standard input: /dev/null, unless stdin_bytes is not empty or
    // stdin_null is cleared; then a pipe that gives these bytes and ends.
    std::string stdin_bytes;
    bool stdin_null = true;
    // Environment: the test's own (inherit_env) or an empty one, then
    // env_set overrides and env_unset removals.
    bool inherit_env = true;
    std::map<std::string, std::string> env_set;
    std::vector<std::string> env_unset;
    // Standard output: the capturing pipe, or the file named here (such as
    // /dev/full), opened for writing; then `out` stays empty.
    std::string stdout_path;
    // When not negative: at most this many bytes of standard output are read,
    // then the reading end is closed, as `head -c` does.
    long stdout_read_limit = -1;
    // Descriptors among 0, 1 and 2 that the child starts with closed.
    std::vector<int> closed_fds;
    // The child starts with SIGPIPE ignored (inherited through exec, as from
    // a shell's `trap '' PIPE`) instead of at its default.
    bool ignore_sigpipe = false;
    // Working directory of the child; empty: the test's.
    std::string cwd;
    // The child's umask; negative: the test's.
    int umask = -1;
    // The child is killed after this long.
    int timeout_ms = 30000;

    RunOptions& with_argv0(const std::string& a) {
        argv0 = a;
        argv0_set = true;
        return *this;
    }
};

struct RunResult {
    int exit_status = -1;  // the exit code, or -1 when the child did not exit
    int term_signal = 0;   // the signal that ended it, or 0
    bool timed_out = false;
    bool started = false;  // fork and pipes worked (exec failure shows as status 127)
    std::string out, err;
};

// The argument vector (its first element the file to execute) that starts
// `program` as run_stub would, through the emulator when it is a foreign
// stub: for tests that start the stub from another program.
std::vector<std::string> exec_command(const std::string& program);

RunResult run_stub(const RunOptions& options);
// Shorthand: the built stub with these arguments, stdin /dev/null.
RunResult run_stub(const std::vector<std::string>& args);

// The child on a pseudo-terminal of rows x cols: standard input, output and
// error are the terminal (or standard output goes to a file instead).
class PtyRun {
public:
    PtyRun() = default;
    // Set before start: the child runs as an interactive shell runs a job. A
    // session leader in between holds the terminal and reports the child's
    // stops and continues; the child has a process group of its own in the
    // foreground. Without it the child leads its own session, where the
    // kernel discards the stop signals of the terminal (the group has no
    // parent in its session to continue it).
    bool job_control = false;
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // stdout_file: when not empty, standard output is this file (created or
    // truncated) and only standard error and input are the terminal.
    bool start(const RunOptions& options, int rows = 25, int cols = 80,
               const std::string& stdout_file = std::string());
    // Types these bytes on the terminal.
    bool send(const std::string& keys);
    // Reads until `needle` appears in the output after the end of the last
    // match, or the time runs out.
    bool wait_for(const std::string& needle, int timeout_ms = 5000);
    // Reads whatever arrives within this time.
    void drain(int timeout_ms);
    // Everything the terminal showed so far.
    const std::string& output() const { return output_; }
    // Output after the end of the last successful wait_for match.
    std::string rest() const { return output_.substr(mark_); }
    // The signal goes to the child (the job, under job_control).
    bool send_signal(int signum);
    // Under job_control: waits for the job to stop and returns the signal
    // that stopped it, or 0 when it ended or the time ran out.
    int wait_stopped(int timeout_ms = 5000);
    // Under job_control: waits until the stopped job runs again.
    bool wait_continued(int timeout_ms = 5000);
    // The terminal's settings as they are now; changed as a shell changes them.
    bool settings(struct termios* now) const;
    bool set_settings(const struct termios& to);
    // Waits for the child to end (reading its output meanwhile); kills it
    // after the timeout. Fills exit_status/term_signal and `after`.
    RunResult wait_exit(int timeout_ms = 10000);

    struct termios before {};  // the terminal's settings before the child ran
    struct termios after {};   // and after it ended
    pid_t pid() const { return pid_; }

private:
    bool read_some(int timeout_ms);
    // The next status word of the job from the session leader, reading the
    // output meanwhile; false when the time ran out or the leader is gone.
    bool next_job_status(int* status, int timeout_ms);
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    pid_t leader_ = -1;   // under job_control: the session leader
    int status_fd_ = -1;  // under job_control: its reports
    bool job_ended_ = false;
    int job_end_status_ = 0;
    bool reaped_ = false;
    RunResult result_;
    std::string output_;
    size_t mark_ = 0;
};

// Echo and canonical mode, the settings a pager must give back.
inline bool same_line_discipline(const struct termios& a, const struct termios& b) {
    const tcflag_t bits = ECHO | ICANON | ISIG | ECHOE | ECHOK;
    return (a.c_lflag & bits) == (b.c_lflag & bits) && a.c_iflag == b.c_iflag &&
           a.c_oflag == b.c_oflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes, int mode = 0644);
// The built stub's bytes (read once).
const std::string& stub_bytes();
// Writes stub + tail into dir/name, executable; returns the path.
std::string write_sfx(const std::string& dir, const std::string& name, const std::string& tail);

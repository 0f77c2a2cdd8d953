/*
 * Runs programs as child processes and collects what they print, over pipes in run_stub or on a
 * pseudo-terminal in PtyRun, and adds helpers for temporary folders and files. Both ways build an
 * ExecVectors before the fork, end in exec_child on the child's side and turn the wait status into
 * a RunResult with decode_status. A PtyRun has to be started first; its waits then read the
 * terminal into output_ as they go, and wait_exit reaps the child and fixes the result. With job
 * control a session leader stands between test and job and sends the job's wait statuses through a
 * pipe.
 */
#include "run_stub.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace {

long long now_ms() {
    struct timespec ts;
    // The monotonic clock keeps the deadlines right when the system time is changed during a run.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// --- stubs built for another architecture ---
// A cross-built stub runs under the user-mode emulator that the environment
// variable WEXOR_STUB_EMULATOR names with its options, such as
// "qemu-aarch64 -L /usr/aarch64-linux-gnu". The emulator's -0 hands the
// program the argv[0] the test chose (an empty one where the test gives none,
// as the kernel does). Programs of this machine's own architecture (the
// packer, Python) still run directly.

// The ELF machine number of a file, or 0 when it is not an ELF file.
unsigned elf_machine(const std::string& path) {
    // Twenty bytes reach just to the end of the machine field at offsets 18 and 19. Byte 5 gives
    // the byte order, 2 being big-endian: a little-endian file with 0xB7, 0x00 there yields 183,
    // the number of AArch64.
    unsigned char h[20];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, h, sizeof h);
    close(fd);
    if (n != (ssize_t)sizeof h || memcmp(h, "\x7f" "ELF", 4) != 0) return 0;
    return h[5] == 2 ? (unsigned)h[18] << 8 | h[19] : (unsigned)h[19] << 8 | h[18];
}

std::string find_in_path(const std::string& name) {
    // execve does not search PATH, so it is done here; a name with a slash is taken as it is. A
    // name found nowhere comes back unchanged, and execve then decides.
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// Rewrites execve's path and argument vector to run the program under the
// emulator when it is a foreign ELF file and an emulator is named.
void use_emulator_if_foreign(const RunOptions& o, std::string& path, std::vector<std::string>& args) {
    const char* emulator = getenv("WEXOR_STUB_EMULATOR");
    if (emulator == nullptr || *emulator == '\0') return;
    static const unsigned own = elf_machine("/proc/self/exe");
    // The child changes to o.cwd before execve, so a relative program is looked up from there: cwd
    // "/tmp/t" and program "a" probe "/tmp/t/a".
    std::string probe = (!o.program.empty() && o.program[0] != '/' && !o.cwd.empty()) ? o.cwd + "/" + o.program : o.program;
    unsigned machine = elf_machine(probe);
    // Machine 0 covers scripts and files that cannot be read; these run directly, and a missing
    // program fails in execve as usual.
    if (machine == 0 || machine == own) return;
    std::vector<std::string> words;
    std::string word;
    for (const char* c = emulator;; ++c) {
        // The closing zero counts as a separator too, so the last word is stored before the loop
        // ends. Repeated spaces give no empty words, and quotes have no special meaning.
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    if (words.empty()) return;
    // With the emulator "emu -L /x", program "/t/s" and arguments "a", "b", the result is emu -L
    // /x -0 a /t/s b. The old argv[0] moves behind -0, the program's path follows, and the
    // remaining arguments keep their order.
    words.push_back("-0");
    words.push_back(args.empty() ? std::string() : args[0]);
    words.push_back(o.program);
    for (size_t i = 1; i < args.size(); ++i) words.push_back(args[i]);
    path = find_in_path(words[0]);
    words[0] = path;
    args = words;
}

// Argument vector and environment built before fork, so that the child only
// calls async-signal-safe functions.
struct ExecVectors {
    std::vector<std::string> arg_strings, env_strings;
    std::vector<char*> argv, envp;
    std::string path;  // what execve runs: the program, or its emulator

    explicit ExecVectors(const RunOptions& o) : path(o.program) {
        if (!o.no_argv) {
            arg_strings.push_back(o.argv0_set ? o.argv0 : o.program);
            for (const auto& a : o.args) arg_strings.push_back(a);
        }
        use_emulator_if_foreign(o, path, arg_strings);
        // The map keeps one entry for each name. Inherited values come first, then env_set
        // replaces them, then env_unset removes, so a name in both lists ends up absent.
        std::map<std::string, std::string> env;
        if (o.inherit_env)
            for (char** e = environ; *e; ++e) {
                const char* eq = strchr(*e, '=');
                if (eq) env[std::string(*e, eq - *e)] = eq + 1;
            }
        for (const auto& kv : o.env_set) env[kv.first] = kv.second;
        for (const auto& k : o.env_unset) env.erase(k);
        for (const auto& kv : env) env_strings.push_back(kv.first + "=" + kv.second);
        // Pointers are taken only once both string lists are complete, since a growing vector
        // moves its strings. For the same reason the lists must not change afterwards, and the
        // object is handed on by reference, not copied.
        for (auto& s : arg_strings) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        for (auto& s : env_strings) envp.push_back(&s[0]);
        envp.push_back(nullptr);
    }
};

[[noreturn]] void exec_child(const RunOptions& o, ExecVectors& v) {
    // Status 126 stands for a failed set-up and 127 for a failed execve, much as shells report
    // them. _exit leaves out the exit handlers and buffered output copied from the test runner.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.umask >= 0) umask((mode_t)o.umask);
    // The child starts with the default actions and nothing held, whatever
    // the test runner inherited (a background job has quit and interrupt
    // ignored): a test that wants a signal ignored says so itself.
    for (int signum : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP}) signal(signum, SIG_DFL);
    if (o.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    // The signal mask survives execve, so a signal blocked in the runner would stay blocked in the
    // program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A child that ends by a signal which dumps core (quit) leaves no file behind.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execve(v.path.c_str(), v.argv.data(), v.envp.data());
    _exit(127);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void decode_status(int status, RunResult& r) {
    // Only one of the two fields is filled: the exit status after a normal end, the signal number
    // after a kill.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
}

}  // namespace

RunResult run_stub(const RunOptions& o) {
    RunResult r;
    ExecVectors v(o);
    // Input bytes win over stdin_null: /dev/null is used only when stdin_null is set and there are
    // no bytes to send.
    bool use_pipe_in = !o.stdin_null || !o.stdin_bytes.empty();
    int in[2] = {-1, -1}, out[2], err[2];
    if (pipe(out) != 0) return r;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    if (use_pipe_in && pipe(in) != 0) {
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        if (use_pipe_in) close(in[0]), close(in[1]);
        return r;
    }
    if (pid == 0) {
        int fd_in = use_pipe_in ? in[0] : open("/dev/null", O_RDONLY);
        if (fd_in < 0) _exit(126);
        int fd_out = out[1];
        if (!o.stdout_path.empty()) {
            fd_out = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd_out < 0) _exit(126);
        }
        dup2(fd_in, 0);
        dup2(fd_out, 1);
        dup2(err[1], 2);
        // The numbers above 2 are spare copies once dup2 is done. fd_out is often out[1] itself,
        // and the second close of the same number then merely fails.
        for (int fd : {fd_in, fd_out, out[0], out[1], err[0], err[1]})
            if (fd > 2) close(fd);
        // If the child kept the write end of its own input pipe, it would never see the end of its
        // input.
        if (use_pipe_in && in[1] > 2) close(in[1]);
        // Done after the redirections, so that the program really starts without these streams.
        for (int fd : o.closed_fds)
            if (fd >= 0 && fd <= 2) close(fd);
        exec_child(o, v);
    }
    r.started = true;
    // While the parent holds the write ends, its reads never reach end of file, even after the
    // child has gone.
    close(out[1]);
    close(err[1]);
    if (use_pipe_in) {
        close(in[0]);
        set_nonblocking(in[1]);
    }
    set_nonblocking(out[0]);
    set_nonblocking(err[0]);

    // The child is fed and drained at once, so that neither side blocks on a
    // full pipe.
    size_t in_pos = 0;
    int in_fd = use_pipe_in ? in[1] : -1;
    // With nothing to send, the pipe is closed at once and the child reads end of file.
    if (in_fd >= 0 && o.stdin_bytes.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out[0], err_fd = err[0];
    // A limit of 0 closes the read end at once, so the child soon finds nobody reading its output.
    // A positive limit closes it after that many bytes, and a negative one reads everything.
    if (o.stdout_read_limit == 0) {
        close(out_fd);
        out_fd = -1;
    }
    long long deadline = now_ms() + o.timeout_ms;
    // Writing to a child that has closed its input would raise SIGPIPE and end the test runner;
    // ignored, it becomes an error from write. The old action is put back after the loop.
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
    // Only the two outputs keep the loop going; input the child has not read by then is dropped.
    while (out_fd >= 0 || err_fd >= 0) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p[3];
        int n = 0, i_out = -1, i_err = -1, i_in = -1;
        // The slots are packed without gaps, and an index still at -1 means that stream is not
        // watched in this round.
        if (out_fd >= 0) p[i_out = n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) p[i_err = n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) p[i_in = n++] = {in_fd, POLLOUT, 0};
        int pr = poll(p, n, (int)(left > 1000 ? 1000 : left));
        if (pr < 0 && errno != EINTR) break;
        if (pr <= 0) continue;
        char buf[65536];
        for (int k : {i_out, i_err}) {
            // Every event leads to a read, a hang-up included: what is left in the pipe still
            // arrives, and then 0 closes the stream.
            if (k < 0 || !p[k].revents) continue;
            int& fd = (k == i_out) ? out_fd : err_fd;
            std::string& dst = (k == i_out) ? r.out : r.err;
            size_t want = sizeof buf;
            // The read is cut to what the limit leaves, so r.out never exceeds it: with a limit of
            // 10 and 7 bytes held, 3 are asked for.
            if (k == i_out && o.stdout_read_limit > 0 && (size_t)o.stdout_read_limit - r.out.size() < want)
                want = (size_t)o.stdout_read_limit - r.out.size();
            ssize_t got = read(fd, buf, want);
            if (got > 0) {
                dst.append(buf, (size_t)got);
                if (k == i_out && o.stdout_read_limit > 0 && r.out.size() >= (size_t)o.stdout_read_limit) {
                    close(fd);
                    fd = -1;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                fd = -1;
            }
        }
        if (i_in >= 0 && p[i_in].revents) {
            ssize_t put = write(in_fd, o.stdin_bytes.data() + in_pos, o.stdin_bytes.size() - in_pos);
            if (put > 0) in_pos += (size_t)put;
            // Closing after the last byte tells the child its input is over. A child that stops
            // reading early is no failure of the run; the rest is simply not sent.
            if (in_pos >= o.stdin_bytes.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    signal(SIGPIPE, old_pipe);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (in_fd >= 0) close(in_fd);
    int status = 0;
    // Output closed: the child is ending (or was killed); wait with the same deadline.
    while (true) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return r;
        // A child may close its outputs and keep running, so waiting is limited as well, to two
        // seconds past the deadline. The last waitpid may block, since SIGKILL cannot be caught or
        // ignored.
        if (now_ms() > deadline + 2000) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    decode_status(status, r);
    return r;
}

RunResult run_stub(const std::vector<std::string>& args) {
    RunOptions o;
    o.args = args;
    return run_stub(o);
}

// --- pseudo-terminal ---------------------------------------------------------

PtyRun::~PtyRun() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        // The job is the leader's child, not ours, so only the leader can be waited for here.
        // Without job control pid_ is our own child.
        if (leader_ > 0) {
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        } else {
            waitpid(pid_, nullptr, 0);
        }
    } else if (leader_ > 0 && !reaped_) {
        kill(leader_, SIGKILL);
        waitpid(leader_, nullptr, 0);
    }
    if (status_fd_ >= 0) close(status_fd_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

namespace {

// The child's side: the terminal as standard input, output (or the file)
// and error, then the program.
[[noreturn]] void exec_on_terminal(const RunOptions& o, ExecVectors& v, int master, int slave, int out_fd) {
    dup2(slave, 0);
    dup2(out_fd >= 0 ? out_fd : slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    if (out_fd > 2) close(out_fd);
    // With job control -1 arrives here, because the leader has closed its copy of the master
    // before forking the job.
    if (master >= 0) close(master);
    exec_child(o, v);
}

// The job and the session leader that reports its states: the leader's pid,
// the job's and the read end of the reports; false when they could not start.
bool start_job(const RunOptions& o, ExecVectors& v, int master, int slave, int out_fd, pid_t* leader, pid_t* job,
               int* reports) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    *leader = fork();
    if (*leader < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (*leader == 0) {
        // The session leader, as a shell: the terminal is its controlling
        // terminal, the job runs in the foreground, and every change of the
        // job's state goes to the test as the status word waitpid gives.
        close(report[0]);
        close(master);
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // setsid has to come before the ioctl.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        pid_t child = fork();
        if (child < 0) _exit(126);
        if (child == 0) {
            close(report[1]);
            setpgid(0, 0);
            // A background group may take the foreground once SIGTTOU is held.
            sigset_t ttou, old;
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            sigprocmask(SIG_BLOCK, &ttou, &old);
            tcsetpgrp(slave, getpid());
            sigprocmask(SIG_SETMASK, &old, nullptr);
            exec_on_terminal(o, v, -1, slave, out_fd);
        }
        setpgid(child, child);  // whichever of the two runs first
        // The job's pid is the first message on the pipe; every later one is a single int holding
        // a wait status. The reader relies on that order.
        if (write(report[1], &child, sizeof child) != (ssize_t)sizeof child) _exit(1);
        while (true) {
            int status;
            // Without these flags waitpid would report only the job's end, and stops and
            // continuations would go unseen.
            pid_t w = waitpid(child, &status, WUNTRACED | WCONTINUED);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) _exit(1);
            if (write(report[1], &status, sizeof status) != (ssize_t)sizeof status) _exit(1);
            if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        }
    }
    // With this copy closed, a read finds end of file once the leader is gone, instead of waiting
    // for more reports.
    close(report[1]);
    *reports = report[0];
    // Waits up to five seconds for the pid. On failure the leader's pid and the pipe stay with the
    // caller, and the destructor of PtyRun clears them up.
    struct pollfd p = {report[0], POLLIN, 0};
    return poll(&p, 1, 5000) > 0 && read(report[0], job, sizeof *job) == (ssize_t)sizeof *job && *job > 0;
}

}  // namespace

bool PtyRun::start(const RunOptions& o, int rows, int cols, const std::string& stdout_file) {
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
    // Taken before the child exists, so these are the settings it starts from, to be compared with
    // those wait_exit reads at the end.
    tcgetattr(slave_, &before);
    ExecVectors v(o);
    int out_fd = -1;
    if (!stdout_file.empty()) {
        out_fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0) return false;
    }
    bool started = true;
    if (job_control) {
        pid_t job = -1;
        started = start_job(o, v, master_, slave_, out_fd, &leader_, &job, &status_fd_);
        if (started) pid_ = job;
    } else {
        pid_ = fork();
        started = pid_ >= 0;
        if (pid_ == 0) {
            // A new session with this terminal as its controlling terminal lets the keys sent by a
            // test act as on a real one, such as an interrupt character raising SIGINT.
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            exec_on_terminal(o, v, master_, slave_, out_fd);
        }
    }
    if (out_fd >= 0) close(out_fd);
    // The parent keeps the slave open: the terminal's settings can be read
    // after the child has ended, and the output stays readable.
    set_nonblocking(master_);
    return started;
}

bool PtyRun::next_job_status(int* status, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (!job_ended_) {
        struct pollfd p = {status_fd_, POLLIN, 0};
        // The reports are checked without waiting, and the time in between goes to reading the
        // terminal in slices of at most 10 ms; otherwise the job could block on a full terminal
        // and never change state. The check comes before the deadline, so even a timeout of 0
        // picks up a waiting report.
        if (poll(&p, 1, 0) > 0) {
            if (read(status_fd_, status, sizeof *status) != (ssize_t)sizeof *status) return false;
            if (WIFEXITED(*status) || WIFSIGNALED(*status)) {
                // The end is reported once and kept for wait_exit; later calls return false at
                // once.
                job_ended_ = true;
                job_end_status_ = *status;
            }
            return true;
        }
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        read_some(left > 10 ? 10 : (int)left);
    }
    return false;
}

int PtyRun::wait_stopped(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    int status;
    // Reports of other kinds are used up on the way, so a continuation that came before the stop
    // is lost to wait_continued. The result is the stopping signal, or 0 on a timeout, after the
    // job's end or without job control.
    while (leader_ > 0 && next_job_status(&status, (int)(deadline - now_ms())))
        if (WIFSTOPPED(status)) return WSTOPSIG(status);
    return 0;
}

bool PtyRun::wait_continued(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    int status;
    // The counterpart of wait_stopped: stops met while waiting are used up in the same way.
    while (leader_ > 0 && next_job_status(&status, (int)(deadline - now_ms())))
        if (WIFCONTINUED(status)) return true;
    return false;
}

bool PtyRun::settings(struct termios* now) const { return tcgetattr(slave_, now) == 0; }
bool PtyRun::set_settings(const struct termios& to) { return tcsetattr(slave_, TCSANOW, &to) == 0; }

bool PtyRun::send(const std::string& keys) {
    size_t done = 0;
    long long deadline = now_ms() + 5000;
    // The master does not block, so a full terminal gives EAGAIN and is tried again after a
    // millisecond, for five seconds in all. False can mean that part of the keys went through.
    while (done < keys.size() && now_ms() < deadline) {
        ssize_t n = write(master_, keys.data() + done, keys.size() - done);
        if (n > 0)
            done += (size_t)n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            usleep(1000);
    }
    return done == keys.size();
}

bool PtyRun::read_some(int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    int pr = poll(&p, 1, timeout_ms);
    // False means only that nothing was added to output_, be it for a timeout, a hang-up or an
    // error; callers go by their own deadline.
    if (pr <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        usleep(1000);  // hang-up without data: do not spin
        return false;
    }
    output_.append(buf, (size_t)n);
    return true;
}

bool PtyRun::wait_for(const std::string& needle, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (true) {
        size_t at = output_.find(needle, mark_);
        if (at != std::string::npos) {
            // The mark moves past the match, so the same text is not found twice. With "A? B?" in
            // output_, a first wait for "?" sets it to 2 and a second finds the one at 4 and sets
            // it to 5.
            mark_ = at + needle.size();
            return true;
        }
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        read_some((int)(left > 50 ? 50 : left));
    }
}

void PtyRun::drain(int timeout_ms) {
    // Reads for the whole time even when the terminal is silent, so each call costs the full
    // timeout.
    long long deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) read_some(20);
}

// Once the child is reaped its number may belong to another process, so no signal is sent then.
bool PtyRun::send_signal(int signum) { return pid_ > 0 && !reaped_ && kill(pid_, signum) == 0; }

RunResult PtyRun::wait_exit(int timeout_ms) {
    // A second call returns the stored result without waiting, and so does a call when no child
    // was started.
    if (reaped_ || pid_ <= 0) return result_;
    long long deadline = now_ms() + timeout_ms;
    int status = 0;
    if (leader_ > 0) {
        int state;
        // Stops and continuations are passed over; a job that is still stopped at the deadline
        // counts as timed out.
        while (!job_ended_ && next_job_status(&state, (int)(deadline - now_ms()))) {
        }
        if (!job_ended_) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
            // The leader still has to report the end by SIGKILL, and this call stores it in
            // job_end_status_.
            next_job_status(&state, 2000);
        }
        status = job_end_status_;
        waitpid(leader_, nullptr, 0);
    } else {
        while (true) {
            // Output is read between the checks, as a child blocked on a full terminal would never
            // exit.
            read_some(10);
            pid_t w = waitpid(pid_, &status, WNOHANG);
            if (w == pid_) break;
            if (now_ms() > deadline) {
                result_.timed_out = true;
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
        }
    }
    reaped_ = true;
    result_.started = true;
    // The last output can still sit in the terminal after the exit, so it is collected before
    // output_ is copied into the result.
    drain(50);
    decode_status(status, result_);
    tcgetattr(slave_, &after);
    result_.out = output_;
    return result_;
}

// --- files ---------------------------------------------------------------------

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wexor-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change. If it fails,
    // path_ stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // With an error code the filesystem calls report failures there instead of throwing out of a
    // destructor.
    std::error_code ec;
    // Members extracted read-only must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives the same empty string as an empty file.
    if (fd < 0) return s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    close(fd);
    return s;
}

bool write_file(const std::string& path, const std::string& bytes, int mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += (size_t)n;
    }
    // The mode given to open is narrowed by the umask and ignored for an existing file, so it is
    // set again exactly.
    fchmod(fd, (mode_t)mode);
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0;
}

const char* stub_path() {
    // Chosen on the first call and kept: later changes of the variable have no effect, and the
    // returned pointer stays valid.
    static const std::string path = [] {
        const char* chosen = getenv("WEXOR_STUB");
        if (chosen == nullptr || *chosen == '\0') return std::string(WEXOR_STUB_PATH);
        // An absolute path still works after a child has changed its directory. When realpath
        // fails, the name is used as given.
        char* full = realpath(chosen, nullptr);
        std::string p = full ? full : chosen;
        free(full);
        return p;
    }();
    return path.c_str();
}

std::vector<std::string> exec_command(const std::string& program) {
    RunOptions o;
    o.program = program;
    std::string path = program;
    std::vector<std::string> args = {program};
    // The separate path can be dropped, since args[0] already holds the emulator's path when one
    // is used. Otherwise the list is just the program.
    use_emulator_if_foreign(o, path, args);
    return args;
}

const std::string& stub_bytes() {
    // Read once and shared by all callers; an unreadable stub gives an empty string.
    static const std::string bytes = read_file(stub_path());
    return bytes;
}

std::string write_sfx(const std::string& dir, const std::string& name, const std::string& tail) {
    std::string path = dir + "/" + name;
    // The stub comes first and the tail follows directly, with execute permission so that the file
    // can be run. An empty result means the file could not be written.
    if (!write_file(path, stub_bytes() + tail, 0755)) return std::string();
    return path;
}

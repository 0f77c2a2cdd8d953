// The service layer answering on Linux. The only file of the program that
// includes POSIX headers.
#include "platform/posix_services.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/records.h"

namespace {

// What the signal handlers share with the services object: the program's
// handler, and the terminal settings changed while a key is read, which are
// restored before exit, also when the program ends from inside the read
// (pager "q", signals), and while the program is stopped. The handlers read
// them, so the key read changes them only with those signals held (see
// hold_terminal_signals).
struct SignalRecord {
    void (*handler)(int) = nullptr;
    struct termios saved_termios;  // the terminal's own settings
    struct termios key_termios;    // the key read's: no echo, one key at a time
    volatile sig_atomic_t termios_changed = 0;
    bool stop_handlers_installed = false;
};

// A signal handler is called with nothing but the signal number: this is how
// the handlers reach the services object's record. Set before the first
// handler is installed, never changed after, and read by the handlers only.
SignalRecord* g_signal_record = nullptr;

// Holds the signals whose handlers give the terminal back or take it again,
// so that none of them sees the key read half-way through a change of mode.
void hold_terminal_signals(sigset_t* old) {
    static const int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT};
    sigset_t held;
    sigemptyset(&held);
    for (int signum : signals) sigaddset(&held, signum);
    sigprocmask(SIG_BLOCK, &held, old);
}

// Also called from the handlers on the way out: a stop in between would
// otherwise put the key read's mode back just before the end.
void restore_terminal(SignalRecord& r) {
    sigset_t old;
    hold_terminal_signals(&old);
    if (r.termios_changed) {
        tcsetattr(0, TCSANOW, &r.saved_termios);
        r.termios_changed = 0;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_action(int signum, void (*action)(int), int flags, struct sigaction* old) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(signum, &sa, old);
}

void set_blocked(int signum, int how) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signum);
    sigprocmask(how, &one, nullptr);
}

// Back to the key read's mode after a stop, while the read is still going
// on. Only in the foreground: a job continued in the background would be
// stopped again by the change, and is given the mode when it is brought back.
void resume_key_mode(SignalRecord& r) {
    if (r.termios_changed && tcgetpgrp(0) == getpgrp()) tcsetattr(0, TCSANOW, &r.key_termios);
}

// A stop (Ctrl-Z): the shell gets the terminal as it was, then the process
// stops as it would by default; once continued, the key read's mode is back.
// Also when the kernel discards the stop (a group no shell can continue).
void on_stop(int) {
    int saved_errno = errno;
    SignalRecord& r = *g_signal_record;
    if (r.termios_changed) tcsetattr(0, TCSANOW, &r.saved_termios);
    struct sigaction mine;
    set_action(SIGTSTP, SIG_DFL, 0, &mine);
    set_blocked(SIGTSTP, SIG_UNBLOCK);
    raise(SIGTSTP);
    set_blocked(SIGTSTP, SIG_BLOCK);  // as on entry: unblocked when this returns
    sigaction(SIGTSTP, &mine, nullptr);
    resume_key_mode(r);
    errno = saved_errno;
}

// Continued after a stop that went by some other way (SIGSTOP).
void on_continue(int) {
    int saved_errno = errno;
    resume_key_mode(*g_signal_record);
    errno = saved_errno;
}

// Stop and continue are answered from the first key read on; a stop that was
// ignored when the program started stays ignored.
void install_stop_handlers(SignalRecord& r) {
    if (r.stop_handlers_installed) return;
    r.stop_handlers_installed = true;
    g_signal_record = &r;
    struct sigaction current;
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
        set_action(SIGTSTP, on_stop, SA_RESTART, nullptr);
    set_action(SIGCONT, on_continue, SA_RESTART, nullptr);
}

// Hang-up and quit end the process by the signal itself, after the program's
// handler has had its turn, so that whoever started it sees that signal.
[[noreturn]] void end_by_signal(int signum) {
    restore_terminal(*g_signal_record);
    set_action(signum, SIG_DFL, 0, nullptr);
    set_blocked(signum, SIG_UNBLOCK);
    raise(signum);
    _exit(3);  // not reached: the default action of both ends the process
}

void on_signal(int signum) {
    int which = SIGNAL_INTERRUPT;
    switch (signum) {
        case SIGTERM: which = SIGNAL_TERMINATE; break;
        case SIGABRT: which = SIGNAL_ABORT; break;
        case SIGILL: which = SIGNAL_ILLEGAL; break;
        case SIGSEGV: which = SIGNAL_SEGMENTATION; break;
        case SIGQUIT: which = SIGNAL_QUIT; break;
        case SIGHUP: which = SIGNAL_HANGUP; break;
        default: break;
    }
    if (g_signal_record->handler) g_signal_record->handler(which);
    if (signum == SIGQUIT || signum == SIGHUP) end_by_signal(signum);
    _exit(3);
}

class PosixServices final : public DosServices {
public:
    int file_status(const char* path, FileStatus* out) override {
        struct stat st;
        memset(out, 0, sizeof *out);
        if (lstat(path, &st) != 0) {
            last_errno_ = errno;
            return -1;
        }
        // A link to a directory is followed (the user made it); any other link
        // counts as a file of its own, so it is replaced and never written through.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (stat(path, &target) == 0 && S_ISDIR(target.st_mode)) st = target;
        }
        out->exists = 1;
        out->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
        out->is_char_device = S_ISCHR(st.st_mode) ? 1 : 0;
        out->owner_writable = (st.st_mode & S_IWUSR) ? 1 : 0;
        out->size = (int64_t)st.st_size;
        out->modified = (uint32_t)st.st_mtime;
        return 0;
    }

    bool long_names_supported() override { return true; }

    int get_attributes(const char* path, uint8_t* attributes) override {
        struct stat st;
        if (stat(path, &st) != 0) {
            last_errno_ = errno;
            return -1;
        }
        uint8_t a = 0;
        if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= 0x01;
        if (S_ISDIR(st.st_mode)) a |= 0x10;
        *attributes = a;
        return 0;
    }

    int set_attributes(const char* path, uint8_t attributes) override {
        struct stat st;
        if (stat(path, &st) != 0) {
            last_errno_ = errno;
            return -1;
        }
        mode_t mode = mode_with_attributes(st.st_mode, attributes);
        if (mode == (st.st_mode & 07777)) return 0;  // nothing to change: no call
        return check(chmod(path, mode));
    }

    int set_handle_attributes(int handle, uint8_t attributes) override {
        struct stat st;
        if (fstat(handle, &st) != 0) {
            last_errno_ = errno;
            return -1;
        }
        mode_t mode = mode_with_attributes(st.st_mode, attributes);
        if (mode == (st.st_mode & 07777)) return 0;
        return check(fchmod(handle, mode));
    }

    int delete_file(const char* path) override { return check(unlink(path)); }
    int make_directory(const char* path) override { return check(mkdir(path, 0777)); }
    int current_drive() override { return 3; }
    int removable_media(int) override { return MEDIA_QUERY_FAILED; }
    int create_volume_label(const char*) override {
        last_errno_ = ENOTSUP;
        return -1;
    }

    int global_code_page() override {
#ifdef WEXOR_C_LIBRARY_MUSL
        // musl's locales are UTF-8, or the C locale's ASCII, whatever the
        // environment names: never a DOS code page. Loading one would only
        // link musl's locale code into the stub.
        return 0;
#else
        if (!locale_set_) {
            setlocale(LC_CTYPE, "");
            locale_set_ = true;
        }
        const char* cs = nl_langinfo(CODESET);
        if (!cs) return -1;
        if (!strcmp(cs, "CP437") || !strcmp(cs, "IBM437")) return 437;
        if (!strcmp(cs, "CP850") || !strcmp(cs, "IBM850")) return 850;
        if (!strcmp(cs, "CP858") || !strcmp(cs, "IBM858")) return 858;
        return 0;  // another code page: member names are not translated
#endif
    }

    int open_read(const char* path) override { return check(open(path, O_RDONLY | O_CLOEXEC)); }
    int create_output(const char* path) override {
        // Exclusive and without following links: nothing that appears between
        // the deletion of the old file and this call is written through.
        return check(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    int create_beside(const char* path, char* temporary, size_t size) override {
        // The directory part of the path, then a name that starts with a dot
        // (out of the way of listings) and ends in letters no run repeats.
        const char* slash = strrchr(path, '/');
        size_t directory = slash ? (size_t)(slash - path) + 1 : 0;
        static const char prefix[] = ".wexorsfx-";
        const size_t suffix = 8;
        if (directory + sizeof prefix - 1 + suffix + 1 > size) {
            last_errno_ = ENAMETOOLONG;
            return -1;
        }
        memcpy(temporary, path, directory);
        memcpy(temporary + directory, prefix, sizeof prefix - 1);
        char* letters = temporary + directory + sizeof prefix - 1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint64_t bits = next_random();
            for (size_t i = 0; i < suffix; ++i, bits >>= 5) letters[i] = "abcdefghijklmnopqrstuvwxyz012345"[bits & 31];
            letters[suffix] = 0;
            int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) return fd;
            if (errno != EEXIST) break;
        }
        last_errno_ = errno;
        temporary[0] = 0;
        return -1;
    }
    int replace_file(const char* from, const char* to) override { return check(rename(from, to)); }
    long read(int handle, void* buffer, size_t n) override {
        ssize_t r;
        do r = ::read(handle, buffer, n);
        while (r < 0 && errno == EINTR);
        if (r < 0) last_errno_ = errno;
        return (long)r;
    }
    long read_at(int handle, void* buffer, size_t n, long long position) override {
        ssize_t r;
        do r = ::pread(handle, buffer, n, (off_t)position);
        while (r < 0 && errno == EINTR);
        if (r < 0) last_errno_ = errno;
        return (long)r;
    }
    long write(int handle, const void* buffer, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::write(handle, (const char*)buffer + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r < 0) last_errno_ = errno;
                return done ? (long)done : (long)r;
            }
            done += (size_t)r;
        }
        return (long)done;
    }
    long long seek(int handle, long long position) override {
        off_t r = lseek(handle, (off_t)position, SEEK_SET);
        if (r < 0) last_errno_ = errno;
        return (long long)r;
    }
    int close(int handle) override { return check(::close(handle)); }

    void set_file_time(int handle, const CalendarTime* local) override {
        long long t = make_time(local);
        if (t == -1) return;
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = t;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        futimens(handle, times);
    }

    bool is_terminal(int handle) override { return isatty(handle) == 1; }
    const char* error_text() override { return strerror(last_errno_); }

    int screen_rows() override {
        struct winsize ws;
        if (window_size(&ws) && ws.ws_row > 0) return ws.ws_row;
        return 25;
    }
    int screen_columns() override {
        struct winsize ws;
        if (window_size(&ws) && ws.ws_col > 0) return ws.ws_col;
        return 80;
    }

    int read_key() override {
        unsigned char c = ' ';
        bool raw = false;
        if (isatty(0) && !signal_.termios_changed) {
            install_stop_handlers(signal_);
            sigset_t old;
            hold_terminal_signals(&old);
            if (tcgetattr(0, &signal_.saved_termios) == 0) {
                signal_.key_termios = signal_.saved_termios;
                signal_.key_termios.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
                signal_.key_termios.c_cc[VMIN] = 1;
                signal_.key_termios.c_cc[VTIME] = 0;
                if (tcsetattr(0, TCSANOW, &signal_.key_termios) == 0) {
                    signal_.termios_changed = 1;
                    raw = true;
                }
            }
            sigprocmask(SIG_SETMASK, &old, nullptr);
        }
        ssize_t r;
        do r = ::read(0, &c, 1);
        while (r < 0 && errno == EINTR);
        if (raw) restore_terminal(signal_);
        if (r != 1) return ' ';  // end of input: a pager must never hang
        return c;
    }

    int read_line(char* buffer, int max) override {
        int n = 0;
        if (max <= 0) return -1;
        bool line_over = false;  // its newline or the end of input was read
        while (n < max - 1) {
            char c;
            ssize_t r = ::read(0, &c, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r != 1) {
                if (n == 0) {
                    buffer[0] = 0;
                    return -1;
                }
                line_over = true;
                break;
            }
            buffer[n++] = c;
            if (c == '\n') {
                line_over = true;
                break;
            }
        }
        buffer[n] = 0;
        // A line longer than the buffer is still one answer: its rest is
        // read and dropped so that it cannot answer the next question.
        while (!line_over) {
            char c;
            ssize_t r = ::read(0, &c, 1);
            if (r < 0 && errno == EINTR) continue;
            line_over = r != 1 || c == '\n';
        }
        return n;
    }

    void* allocate(size_t n) override { return malloc(n ? n : 1); }
    void* reallocate(void* p, size_t n) override { return realloc(p, n ? n : 1); }
    void release(void* p) override { free(p); }

    const char* get_environment(const char* name) override { return getenv(name); }
    void init_local_time() override { tzset(); }

    bool local_time(uint32_t seconds, CalendarTime* out) override {
        time_t t = (time_t)seconds;
        struct tm tm;
        if (!localtime_r(&t, &tm)) return false;
        out->year = tm.tm_year + 1900;
        out->month = tm.tm_mon + 1;
        out->day = tm.tm_mday;
        out->hour = tm.tm_hour;
        out->minute = tm.tm_min;
        out->second = tm.tm_sec;
        return true;
    }

    long long make_time(const CalendarTime* c) override {
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_year = c->year - 1900;
        tm.tm_mon = c->month - 1;
        tm.tm_mday = c->day;
        tm.tm_hour = c->hour;
        tm.tm_min = c->minute;
        tm.tm_sec = c->second;
        tm.tm_isdst = -1;
        time_t t = mktime(&tm);
        if (t == (time_t)-1) return -1;
        return (long long)t;
    }

    const char* own_path(const char* argv0) override {
        // A bare name was found through PATH: the runtime of the original
        // always passed a full path, so take the running executable's.
        if (argv0 && strchr(argv0, '/')) return argv0;
        ssize_t n = readlink("/proc/self/exe", exe_path_, sizeof exe_path_ - 1);
        if (n <= 0) return argv0 ? argv0 : "";
        exe_path_[n] = 0;
        return exe_path_;
    }

    void hold_standard_streams() override {
        // In order: every lower stream is open by then, so the placeholder
        // gets the lowest free number, the closed stream's own.
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
            // Read-only: reading gives end of input, writing fails.
            int held = open("/dev/null", O_RDONLY);
            if (held < 0) {
                // Without /dev/null: the reading end of a pipe whose writing
                // end is closed behaves the same.
                int ends[2];
                if (pipe(ends) != 0) continue;
                held = ends[0];
                ::close(ends[1]);
            }
            if (held != fd) {
                dup2(held, fd);
                ::close(held);
            }
        }
    }

    void install_signal_handler(int which, void (*handler)(int)) override {
        static const int numbers[] = {SIGINT, SIGTERM, SIGABRT, SIGILL, SIGSEGV, SIGQUIT, SIGHUP};
        if (which < 0 || which > 6) return;
        int signum = numbers[which];
        // Started immune to hang-up or quit (nohup, a background job of a
        // shell without job control): it stays so.
        struct sigaction current;
        if ((signum == SIGQUIT || signum == SIGHUP) && sigaction(signum, nullptr, &current) == 0 &&
            current.sa_handler == SIG_IGN)
            return;
        signal_.handler = handler;
        g_signal_record = &signal_;
        set_action(signum, on_signal, SA_RESETHAND | SA_NODEFER, nullptr);
    }

    [[noreturn]] void exit_process(int status) override {
        restore_terminal(signal_);
        _exit(status);
    }

private:
    // Read-only (0x01) is the file's write permission: setting it clears
    // every write bit, clearing it gives the owner's back. A directory never
    // loses its write permission: it would stop the extraction of its own
    // members. Hidden, system and archive have no form here.
    static mode_t mode_with_attributes(mode_t st_mode, uint8_t attributes) {
        mode_t mode = st_mode & 07777;
        if (!(attributes & 0x01))
            mode |= S_IWUSR;
        else if (!S_ISDIR(st_mode))
            mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
        return mode;
    }
    // Names of files written beside the ones they replace: unpredictable
    // enough that no other process guesses them first (the exclusive create
    // would refuse a planted one anyway). The sequence starts, once a run,
    // from the kernel's randomness; where that is refused (an old kernel),
    // from where the stack lies (randomised with the address space where the
    // system does so) and the process number.
    uint64_t next_random() {
        if (random_state_ == 0) {
            uint64_t seed = (uint64_t)(uintptr_t)&seed ^ ((uint64_t)getpid() << 32);
            if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) < 0) {
                // the seed above stands
            }
            random_state_ = seed;
        }
        random_state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = random_state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    int check(int r) {
        if (r < 0) last_errno_ = errno;
        return r < 0 ? -1 : r;
    }
    static bool window_size(struct winsize* ws) {
        for (int fd = 1; fd >= 0; --fd)
            if (ioctl(fd, TIOCGWINSZ, ws) == 0) return true;
        if (ioctl(2, TIOCGWINSZ, ws) == 0) return true;
        return false;
    }

    int last_errno_ = 0;
    bool locale_set_ = false;
    uint64_t random_state_ = 0;
    char exe_path_[4096];
    SignalRecord signal_;
};

}  // namespace

DosServices* posix_services() {
    static PosixServices services;
    return &services;
}

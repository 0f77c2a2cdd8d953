// The service layer answering on Linux. The only file of the program that
// includes POSIX headers.
#include "platform/posix_services.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/text_scan.h"
#include "core/records.h"

namespace {

// What the signal handlers share with the services object: the program's
// handler, and the terminal settings changed while a key is read, which are
// restored before exit, also when the program ends from inside the read
// (pager "q", signals), and while the program is stopped. The handlers read
// them, so the key read changes them only with those signals held (see
// hold_terminal_signals). Part of the static services object: it starts
// at zero, with no handler and nothing changed.
struct SignalRecord {
    void (*handler)(int);
    struct termios saved_termios;  // the terminal's own settings
    struct termios key_termios;    // the key read's: no echo, one key at a time
    volatile sig_atomic_t termios_changed;
    bool stop_handlers_installed;
};

// A signal handler is called with nothing but the signal number: this is how
// the handlers reach the services object's record. Set before the first
// handler is installed, never changed after, and read by the handlers only.
SignalRecord* g_signal_record = nullptr;

// The calls of this layer go to the kernel directly wherever the C library
// would only wrap them: every library function the dynamic stub imports costs
// its symbol, name, version, relocation and address slot in front of every
// archive. syscall() sets errno as the wrappers do. The signal sets are the
// kernel's own, one bit for each of the 64 signals. The calls made from
// several places are kept out of line: a call to one of them is shorter
// than the call of syscall() with the call's number.
typedef uint64_t SignalSet;
constexpr SignalSet signal_bit(int signum) { return (SignalSet)1 << (signum - 1); }
__attribute__((noinline)) long sys_openat(int fd, const char* name, int flags, int mode = 0) {
    return syscall(SYS_openat, fd, name, flags, mode);
}
__attribute__((noinline)) long sys_unlinkat(int fd, const char* name, int flags) {
    return syscall(SYS_unlinkat, fd, name, flags);
}
long sys_read(int fd, void* buffer, size_t n) { return syscall(SYS_read, fd, buffer, n); }
int sys_close(int fd) { return (int)syscall(SYS_close, fd); }
__attribute__((noinline)) long sys_ioctl(int fd, unsigned long request, void* argument) {
    return syscall(SYS_ioctl, fd, request, argument);
}
// The kernel's and the C library's stat records are one layout on the
// machines this layer is built for (the C library's own fstat is this call).
__attribute__((noinline)) int sys_stat(int fd, const char* path, struct stat* st, int flags) {
    return (int)syscall(SYS_newfstatat, fd, path, st, flags);
}
void sys_sigmask(int how, const SignalSet* set, SignalSet* old) {
    syscall(SYS_rt_sigprocmask, how, set, old, sizeof(SignalSet));
}
// The terminal's settings: the kernel's record is the first part of the C
// library's (which adds room for more control characters and the speeds).
__attribute__((noinline)) bool get_terminal(int fd, struct termios* t) {
    return sys_ioctl(fd, TCGETS, t) == 0;
}
bool set_terminal(const struct termios* t) { return sys_ioctl(0, TCSETS, (void*)t) == 0; }
__attribute__((noinline)) void send_signal(int pid, int signum) { syscall(SYS_kill, pid, signum); }
void raise_signal(int signum) { send_signal((int)syscall(SYS_getpid), signum); }
[[noreturn]] void end_process(int status) {
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

// Holds the signals whose handlers give the terminal back or take it again,
// so that none of them sees the key read half-way through a change of mode.
void hold_terminal_signals(SignalSet* old) {
    static const SignalSet held = signal_bit(SIGINT) | signal_bit(SIGTERM) | signal_bit(SIGQUIT) |
                                  signal_bit(SIGHUP) | signal_bit(SIGTSTP) | signal_bit(SIGCONT);
    sys_sigmask(SIG_BLOCK, &held, old);
}

// Also called from the handlers on the way out: a stop in between would
// otherwise put the key read's mode back just before the end.
void restore_terminal(SignalRecord& r) {
    SignalSet old;
    hold_terminal_signals(&old);
    if (r.termios_changed) {
        set_terminal(&r.saved_termios);
        r.termios_changed = 0;
    }
    sys_sigmask(SIG_SETMASK, &old, nullptr);
}

// The record is cleared whole: its mask is then the empty set.
void set_action(int signum, void (*action)(int), int flags, struct sigaction* old) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = action;
    sa.sa_flags = flags;
    sigaction(signum, &sa, old);
}

void set_blocked(int signum, int how) {
    SignalSet one = signal_bit(signum);
    sys_sigmask(how, &one, nullptr);
}

// Back to the key read's mode after a stop, while the read is still going
// on. Only in the foreground: a job continued in the background would be
// stopped again by the change, and is given the mode when it is brought back.
void resume_key_mode(SignalRecord& r) {
    int foreground;
    if (r.termios_changed && sys_ioctl(0, TIOCGPGRP, &foreground) == 0 && foreground == syscall(SYS_getpgid, 0))
        set_terminal(&r.key_termios);
}

// A stop (Ctrl-Z): the shell gets the terminal as it was, then the process
// stops as it would by default; once continued, the key read's mode is back.
// Also when the kernel discards the stop (a group no shell can continue).
void on_stop(int) {
    int saved_errno = errno;
    SignalRecord& r = *g_signal_record;
    if (r.termios_changed) set_terminal(&r.saved_termios);
    struct sigaction mine;
    set_action(SIGTSTP, SIG_DFL, 0, &mine);
    set_blocked(SIGTSTP, SIG_UNBLOCK);
    raise_signal(SIGTSTP);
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
    raise_signal(signum);
    end_process(3);  // not reached: the default action of both ends the process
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
    end_process(3);
}

// The program an installer runs, for the handler that passes signals on to
// it: its process number once started (0 before and after), and a signal
// that came while it was being started.
volatile sig_atomic_t g_program_pid = 0;
volatile sig_atomic_t g_signal_before_start = 0;

void pass_on(int signum, siginfo_t* info, void*) {
    // The terminal sends its signals to the whole group: the program got
    // this one itself.
    if (info->si_code == SI_KERNEL) return;
    int saved_errno = errno;
    if (g_program_pid > 0)
        send_signal(g_program_pid, signum);
    else
        g_signal_before_start = signum;
    errno = saved_errno;
}

// Empties the directory open as `fd`, through system calls alone (no
// allocation, so that a signal handler may do it). A pass over the entries
// that removed some is followed by another, since a directory read while it
// changes may skip entries; one that removes nothing ends it. Folders deeper
// than any archive name can reach are not entered.
// A member name of 511 bytes names at most 256 nested folders.
const int MAX_TREE_DEPTH = 256;

bool empty_directory(int fd, int depth) {
    bool removed = true, whole = true;
    while (removed) {
        removed = false;
        whole = true;
        if (syscall(SYS_lseek, fd, 0L, SEEK_SET) != 0) return false;
        alignas(8) char entries[512];
        long n;
        while ((n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
            for (long at = 0; at < n;) {
                // A record: inode (8 bytes), offset (8), its own length (2),
                // type (1), then the name.
                unsigned short length;
                memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                at += length;
                if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
                if (sys_unlinkat(fd, name, 0) != 0) {
                    int sub = depth < MAX_TREE_DEPTH
                                  ? (int)sys_openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1;
                    bool emptied = sub >= 0 && empty_directory(sub, depth + 1);
                    if (sub >= 0) sys_close(sub);
                    if (!emptied || sys_unlinkat(fd, name, AT_REMOVEDIR) != 0) {
                        whole = false;
                        continue;
                    }
                }
                removed = true;
            }
        }
        if (n < 0) return false;
    }
    return whole;
}

}  // namespace

int code_page_of_codeset(const char* name) {
    // CP437, CP850 and CP858, each also under its IBM name: three digits
    // behind the prefix, and nothing after them.
    const char* digits = name;
    if (name[0] == 'C' && name[1] == 'P')
        digits = name + 2;
    else if (name[0] == 'I' && name[1] == 'B' && name[2] == 'M')
        digits = name + 3;
    int number = 0;
    for (int i = 0; i < 3; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        number = number * 10 + (digits[i] - '0');
    }
    if (digits == name || digits[3] || (number != 437 && number != 850 && number != 858)) return 0;
    return number;
}

namespace {

class PosixServices final : public DosServices {
public:
    int file_status(const char* path, FileStatus* out) override {
        struct stat st;
        memset(out, 0, sizeof *out);
        if (sys_stat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            last_errno_ = errno;
            return -1;
        }
        // A link to a directory is followed (the user made it); any other link
        // counts as a file of its own, so it is replaced and never written through.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (sys_stat(AT_FDCWD, path, &target, 0) == 0 && S_ISDIR(target.st_mode)) st = target;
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

    int set_attributes(const char* path, uint32_t attributes) override {
        return change_mode(AT_FDCWD, path, attributes);
    }
    int set_handle_attributes(int handle, uint32_t attributes) override {
        return change_mode(handle, nullptr, attributes);
    }

    int delete_file(const char* path) override { return check((int)sys_unlinkat(AT_FDCWD, path, 0)); }
    int make_directory(const char* path) override {
        return check_created((int)syscall(SYS_mkdirat, AT_FDCWD, path, 0777));
    }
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
        return code_page_of_codeset(cs);
#endif
    }

    int open_read(const char* path) override { return check((int)sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }
    int create_output(const char* path) override {
        // Exclusive and without following links: nothing that appears between
        // the deletion of the old file and this call is written through.
        return check_created((int)sys_openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    int create_beside(const char* path, char* temporary, size_t size) override {
        // The directory part of the path, then a name that starts with a dot
        // (out of the way of listings) and ends in letters no run repeats.
        const char* slash = last_place_of(path, '/');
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
            int fd = (int)sys_openat(AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) return fd;
            if (errno != EEXIST) break;
        }
        last_errno_ = errno;
        temporary[0] = 0;
        return -1;
    }
    int replace_file(const char* from, const char* to) override {
        return check((int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
    }
    long read(int handle, void* buffer, size_t n) override {
        ssize_t r;
        do r = sys_read(handle, buffer, n);
        while (r < 0 && errno == EINTR);
        if (r < 0) last_errno_ = errno;
        return (long)r;
    }
    long read_at(int handle, void* buffer, size_t n, long long position) override {
        ssize_t r;
        do r = syscall(SYS_pread64, handle, buffer, n, (long)position);
        while (r < 0 && errno == EINTR);
        if (r < 0) last_errno_ = errno;
        return (long)r;
    }
    long write(int handle, const void* buffer, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t r = syscall(SYS_write, handle, (const char*)buffer + done, n - done);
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
        long r = syscall(SYS_lseek, handle, (long)position, SEEK_SET);
        if (r < 0) last_errno_ = errno;
        return (long long)r;
    }
    int close(int handle) override { return check(sys_close(handle)); }

    void set_file_time(int handle, long long seconds) override {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = (time_t)seconds;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        syscall(SYS_utimensat, handle, nullptr, times, 0);
    }

    bool is_terminal(int handle) override {
        struct termios t;
        return get_terminal(handle, &t);
    }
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
        if (is_terminal(0) && !signal_.termios_changed) {
            install_stop_handlers(signal_);
            SignalSet old;
            hold_terminal_signals(&old);
            if (get_terminal(0, &signal_.saved_termios)) {
                signal_.key_termios = signal_.saved_termios;
                signal_.key_termios.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
                signal_.key_termios.c_cc[VMIN] = 1;
                signal_.key_termios.c_cc[VTIME] = 0;
                if (set_terminal(&signal_.key_termios)) {
                    signal_.termios_changed = 1;
                    raw = true;
                }
            }
            sys_sigmask(SIG_SETMASK, &old, nullptr);
        }
        ssize_t r;
        do r = sys_read(0, &c, 1);
        while (r < 0 && errno == EINTR);
        if (raw) restore_terminal(signal_);
        if (r != 1) return ' ';  // end of input: a pager must never hang
        return c;
    }

    int read_line(char* buffer, int max) override {
        int n = 0;
        if (max <= 0) return -1;
        // A line longer than the buffer is still one answer: its rest is
        // read and dropped so that it cannot answer the next question.
        for (;;) {
            char c;
            ssize_t r = sys_read(0, &c, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r != 1) {
                // The end of input before the line's first byte ends the
                // answers; a buffer of one byte holds none, so there every
                // line, even none, is an empty answer.
                if (n == 0 && max > 1) {
                    buffer[0] = 0;
                    return -1;
                }
                break;
            }
            if (n < max - 1) buffer[n++] = c;
            if (c == '\n') break;
        }
        buffer[n] = 0;
        return n;
    }

    void* allocate(size_t n) override { return malloc(n ? n : 1); }
    void* reallocate(void* p, size_t n) override { return realloc(p, n ? n : 1); }
    void release(void* p) override { free(p); }

    const char* get_environment(const char* name) override { return getenv(name); }
    // Linux always knows its zone: from "TZ", or else the system's
    // (/etc/localtime). It is read here and never again: the offsets below
    // come from localtime_r, which does not look at the zone file again
    // (mktime would, for every member).
    bool init_local_time() override {
        name_zone_file();
        tzset();
        zone_known_ = false;
        return true;
    }

    // The fields read as universal time, less the zone's offset at that
    // moment. Two offsets can apply: the zone's a day before and a day
    // after (a zone changes its offset at most once in between). In the
    // hour that the clock repeats both fit; in the hour that it skips,
    // neither does. Either way the time is read as standard time, as
    // mktime reads a skipped hour (and a repeated one after a winter date),
    // so that every C library gives the same answer.
    long long make_time(const CalendarTime* c) override {
        struct tm fields;  // timegm reads these six and no other
        fields.tm_year = c->year - 1900;
        fields.tm_mon = c->month - 1;
        fields.tm_mday = c->day;
        fields.tm_hour = c->hour;
        fields.tm_min = c->minute;
        fields.tm_sec = c->second;
        long long local = (long long)timegm(&fields);
        long before = zone_at(local - 86400), after = zone_at(local + 86400);
        if (before == after) {
            // No change in between: the two days are one stretch, joined to
            // the one known when they meet it.
            const long long from = local - 86400, to = local + 86400;
            const bool joined = zone_known_ && before == zone_ && to >= zone_from_ && from <= zone_to_;
            if (!joined || from < zone_from_) zone_from_ = from;
            if (!joined || to > zone_to_) zone_to_ = to;
            zone_ = before;
            zone_known_ = true;
        }
        // Standard time first: a day before a change to standard time the
        // zone is still in daylight time, and the offset after is standard.
        long first = (before & 1 ? after : before) >> 1, second = (before & 1 ? before : after) >> 1;
        if (zone_at(local - first) >> 1 != first && zone_at(local - second) >> 1 == second) return local - second;
        return local - first;
    }

    const char* own_path(const char* argv0) override {
        // A bare name was found through PATH: the runtime of the original
        // always passed a full path, so take the running executable's.
        if (argv0 && last_place_of(argv0, '/')) return argv0;
        ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/exe", exe_path_, sizeof exe_path_ - 1);
        if (n <= 0) return argv0 ? argv0 : "";
        exe_path_[n] = 0;
        return exe_path_;
    }

    void hold_standard_streams() override {
        // In order: every lower stream is open by then, so the placeholder
        // gets the lowest free number, the closed stream's own.
        for (int fd = 0; fd <= 2; ++fd) {
            if (syscall(SYS_fcntl, fd, F_GETFD) != -1 || errno != EBADF) continue;
            // Read-only: reading gives end of input, writing fails.
            int held = (int)sys_openat(AT_FDCWD, "/dev/null", O_RDONLY);
            if (held < 0) {
                // Without /dev/null: the reading end of a pipe whose writing
                // end is closed behaves the same.
                int ends[2];
                if (syscall(SYS_pipe2, ends, 0) != 0) continue;
                held = ends[0];
                sys_close(ends[1]);
            }
            if (held != fd) {
                syscall(SYS_dup3, held, fd, 0);
                sys_close(held);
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
        end_process(status);
    }

    // A directory outside this process's root has no path from it: the
    // kernel's answer then does not start with '/'.
    int current_directory(char* buffer, size_t size) override {
        long n = syscall(SYS_getcwd, buffer, size);
        if (n > 0 && buffer[0] == '/') return 0;
        if (n >= 0) errno = ENOENT;
        return check(-1);
    }
    int make_private_folder(char* path) override {
        if (mkdtemp(path)) return 0;
        // The name as asked for, not the last one tried, for the message.
        last_errno_ = errno;
        memcpy(path + text_length(path) - 6, "XXXXXX", 6);
        return -1;
    }

    int start_program(char* const* argv, char* const* environment, const char* directory) override {
        // A signal that was ignored when this process started (nohup) is
        // left so: the program inherits that.
        static const int passed[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        for (int signum : passed) {
            struct sigaction sa;
            if (sigaction(signum, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN) continue;
            memset(&sa, 0, sizeof sa);
            sa.sa_sigaction = pass_on;
            sa.sa_flags = SA_SIGINFO | SA_RESTART;
            sigaction(signum, &sa, nullptr);
        }
        if (syscall(SYS_chdir, directory) != 0) return check(-1);
        // Where the spawn is a fork underneath (an emulator, some systems), a
        // program that cannot run would only end the child with 127; asking
        // first keeps the reason for the message.
        if (syscall(SYS_faccessat, AT_FDCWD, argv[0], X_OK) != 0) return check(-1);
        pid_t pid;
#ifndef __GLIBC__
        // The zone's path was this process's own reading of "TZ": the
        // program gets the user's entry back.
        size_t count = 0;
        while (environment[count]) ++count;
        char** own = (char**)malloc((count + 1) * sizeof *own);
        if (!own) return check(-1);
        for (size_t i = 0; i <= count; ++i)
            own[i] = environment[i] == tz_setting_ ? users_tz_ : environment[i];
        environment = own;
#endif
        // The call itself says when the program could not be started.
        int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environment);
#ifndef __GLIBC__
        free(own);
#endif
        if (error != 0) {
            last_errno_ = error;
            return -1;
        }
        g_program_pid = pid;
        if (g_signal_before_start) send_signal(pid, g_signal_before_start);
        return pid;
    }

    int wait_program(int pid) override {
        int status = 0;
        pid_t r;
        do r = (pid_t)syscall(SYS_wait4, pid, &status, 0, nullptr);
        while (r < 0 && errno == EINTR);
        g_program_pid = 0;
        if (r != pid) return 255;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    int remove_tree(const char* path) override {
        int fd = (int)sys_openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return check(-1);
        bool emptied = empty_directory(fd, 0);
        sys_close(fd);
        if (!emptied) return -1;
        return check((int)sys_unlinkat(AT_FDCWD, path, AT_REMOVEDIR));
    }

private:
    // The zone's offset east of Greenwich at that moment, doubled, and 1
    // more in daylight time. Inside the stretch of time known to be in one
    // zone, that zone: an archive's members mostly lie close together in
    // time, and each localtime_r costs more than the rest of a member's
    // bookkeeping (musl's looks the zone up in the environment every time).
    long zone_at(long long at) {
        if (zone_known_ && at >= zone_from_ && at <= zone_to_) return zone_;
        time_t t = (time_t)at;
        struct tm tm;  // DOS times never reach the years where this fails
        localtime_r(&t, &tm);
        return tm.tm_gmtoff * 2 + (tm.tm_isdst > 0);
    }

    // A "TZ" that is no path names a zone file when one of that name
    // exists; only then is it a rule (this is how glibc reads it). musl takes
    // a name without ':' or '/' for a rule at once, and reads EST5EDT as a
    // rule without dates (daylight time all winter): it is given the file by
    // its path. Glibc reads the same file either way.
    void name_zone_file() {
#ifndef __GLIBC__
        const char* tz = getenv("TZ");
        if (!tz || !*tz) return;
        const char* name = tz[0] == ':' ? tz + 1 : tz;
        if (*name == '/' || !*name) return;
        const char* dir = getenv("TZDIR");
        if (!dir || !*dir) dir = "/usr/share/zoneinfo";
        size_t dir_length = text_length(dir), name_length = text_length(name);
        static const char prefix[] = "TZ=:";
        if (sizeof prefix + dir_length + 1 + name_length > sizeof tz_setting_) return;
        char* path = tz_setting_ + sizeof prefix - 1;
        memcpy(tz_setting_, prefix, sizeof prefix - 1);
        memcpy(path, dir, dir_length);
        path[dir_length] = '/';
        memcpy(path + dir_length + 1, name, name_length + 1);
        // A zone file begins with its magic; anything else leaves "TZ" a rule.
        int fd = (int)sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char magic[4];
        bool zone_file = sys_read(fd, magic, 4) == 4 && !memcmp(magic, "TZif", 4);
        sys_close(fd);
        // The environment's own entry takes the new value: nothing is added
        // to the environment, so nothing needs allocating.
        if (!zone_file) return;
        for (char** entry = environ; *entry; ++entry)
            if (!strncmp(*entry, "TZ=", 3)) {
                users_tz_ = *entry;
                *entry = tz_setting_;
            }
#endif
    }

    // The process's umask, asked once (asking sets it, so it is set back).
    mode_t process_umask() {
        if (!umask_known_) {
            umask_ = (mode_t)syscall(SYS_umask, 0);
            syscall(SYS_umask, umask_);
            umask_known_ = true;
        }
        return umask_;
    }

    // The attributes through the open file `fd` when there is no path, else
    // through the path (a link followed). Nothing to change: no call.
    int change_mode(int fd, const char* path, uint32_t attributes) {
        struct stat st;
        if (sys_stat(fd, path ? path : "", &st, path ? 0 : AT_EMPTY_PATH) != 0) return check(-1);
        mode_t mode = mode_with_attributes(st.st_mode, attributes);
        if (mode == (st.st_mode & 07777)) return 0;
        return check((int)(path ? syscall(SYS_fchmodat, fd, path, mode) : syscall(SYS_fchmod, fd, mode)));
    }

    // Read-only (0x01) is the file's write permission: setting it clears
    // every write bit, clearing it gives the owner's back. A directory never
    // loses its write permission: it would stop the extraction of its own
    // members. Hidden, system and archive have no form here. A Unix mode in
    // the upper half gives the permission bits themselves.
    mode_t mode_with_attributes(mode_t st_mode, uint32_t attributes) {
        mode_t mode = st_mode & 07777, unix_mode = (mode_t)(attributes >> 16);
        if (unix_mode)
            mode = unix_mode & 0777 & ~process_umask();
        else if (!(attributes & 0x01))
            mode |= S_IWUSR;
        if (S_ISDIR(st_mode)) return unix_mode ? mode | S_IRWXU : mode;
        if (attributes & 0x01) mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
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
            uint64_t seed = (uint64_t)(uintptr_t)&seed ^ ((uint64_t)syscall(SYS_getpid) << 32);
            if (syscall(SYS_getrandom, &seed, sizeof seed, GRND_NONBLOCK) < 0) {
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

    // Out of line: called from most of the services.
    __attribute__((noinline)) int check(int r) {
        if (r < 0) last_errno_ = errno;
        return r < 0 ? -1 : r;
    }
    // A creation that found its name taken says so apart from other failures.
    int check_created(int r) {
        r = check(r);
        return r < 0 && last_errno_ == EEXIST ? EXISTS_ALREADY : r;
    }
    static bool window_size(struct winsize* ws) {
        for (int fd = 1; fd >= 0; --fd)
            if (sys_ioctl(fd, TIOCGWINSZ, ws) == 0) return true;
        if (sys_ioctl(2, TIOCGWINSZ, ws) == 0) return true;
        return false;
    }

    // The services object is static: every field starts at zero (no error,
    // nothing asked, set or known yet), with no code to say so.
    int last_errno_;
    bool locale_set_;
    bool umask_known_;
    mode_t umask_;
    // A stretch of time, both ends included, in which the zone's offset and
    // daylight time stay zone_ (as zone_at gives them), once one is known.
    // A zone changes at most once within two days (the time conversion
    // relies on that): two days that begin and end alike are all alike.
    bool zone_known_;
    long long zone_from_, zone_to_;
    long zone_;
#ifndef __GLIBC__
    char tz_setting_[512];
    char* users_tz_;  // the entry that tz_setting_ stands in for
#endif
    uint64_t random_state_;
    char exe_path_[4096];
    SignalRecord signal_;
};

}  // namespace

DosServices* posix_services() {
    static PosixServices services;
    return &services;
}

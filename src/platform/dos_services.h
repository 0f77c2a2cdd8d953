// The one layer through which the program reaches the operating system: the
// DOS and BIOS services it was written against, and the ordinary runtime
// services (files, streams, memory, time, signals, exit). Everything above
// this layer is platform-neutral; the POSIX implementation answers on Linux
// and unit tests substitute a fake.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct FileStatus;

// Broken-down local time, as the calendar conversion fills it.
struct CalendarTime {
    int year;    // full year, e.g. 1980
    int month;   // 1..12
    int day;     // 1..31
    int hour;
    int minute;
    int second;
};

// The signals the program installs its fatal handler for, in this order.
// Quit and hang-up end by the signal itself: when the handler returns, the
// layer ends the process by the signal's default action.
enum : int {
    SIGNAL_INTERRUPT = 0,
    SIGNAL_TERMINATE = 1,
    SIGNAL_ABORT = 2,
    SIGNAL_ILLEGAL = 3,
    SIGNAL_SEGMENTATION = 4,
    SIGNAL_QUIT = 5,
    SIGNAL_HANGUP = 6,
};

enum : int {
    HANDLE_STDIN = 0,
    HANDLE_STDOUT = 1,
    HANDLE_STDERR = 2,
    NO_HANDLE = -1,
};

// The answer of make_directory and create_output when something stands under
// the path already (a file, a directory, a link): the caller then looks at
// it, instead of asking before every creation.
enum : int { EXISTS_ALREADY = -2 };

// Answers of the removable-media query.
enum : int {
    MEDIA_REMOVABLE = 0,
    MEDIA_FIXED = 1,
    MEDIA_QUERY_FAILED = -1,
};

class DosServices {
public:
    // --- file system ---------------------------------------------------
    // Fills `out`; returns 0 when something exists under `path`, -1 otherwise.
    virtual int file_status(const char* path, FileStatus* out) = 0;
    virtual bool long_names_supported() = 0;
    // The DOS attributes in the low byte; the upper 16 bits, when not zero,
    // a Unix mode whose permission bits the file or directory gets (see
    // set_handle_attributes).
    virtual int set_attributes(const char* path, uint32_t attributes) = 0;
    virtual int delete_file(const char* path) = 0;
    virtual int make_directory(const char* path) = 0;  // 0, EXISTS_ALREADY or -1
    virtual int current_drive() = 0;              // 1 for A:
    virtual int removable_media(int drive) = 0;   // MEDIA_...
    virtual int create_volume_label(const char* label) = 0;  // 0 on success
    virtual int global_code_page() = 0;           // -1 when unknown

    // --- files and streams (handles are small integers) -----------------
    virtual int open_read(const char* path) = 0;      // handle or -1
    virtual int create_output(const char* path) = 0;  // handle, EXISTS_ALREADY or -1
    // Creates an empty file for writing, under a fresh name of its own in the
    // directory of `path`, so that the file standing under `path` stays as it
    // is until the new one is complete. The new file's path goes to
    // `temporary` (`size` bytes). Handle or -1.
    virtual int create_beside(const char* path, char* temporary, size_t size) = 0;
    // Puts the file `from` in the place of `to` in one step: whatever stood
    // under `to` is gone only once `from` is there. 0 on success.
    virtual int replace_file(const char* from, const char* to) = 0;
    virtual long read(int handle, void* buffer, size_t n) = 0;
    // Reads at `position` and leaves the handle where it stood.
    virtual long read_at(int handle, void* buffer, size_t n, long long position) = 0;
    virtual long write(int handle, const void* buffer, size_t n) = 0;
    virtual long long seek(int handle, long long position) = 0;  // -1 on failure
    virtual int close(int handle) = 0;
    // Gives the open file this modification and access time, in calendar
    // seconds, to the second.
    virtual void set_file_time(int handle, long long seconds) = 0;
    // The DOS attributes of an open file, set through its handle, so that no
    // path swapped in meanwhile can take the change. With a Unix mode in the
    // upper 16 bits the file gets that mode's permission bits less the
    // umask, never set-user-ID, set-group-ID or sticky, and read-only still
    // takes the write bits; a directory keeps its owner's read, write and
    // search. 0 on success.
    virtual int set_handle_attributes(int handle, uint32_t attributes) = 0;
    virtual bool is_terminal(int handle) = 0;
    // Text of the last failed call of this layer.
    virtual const char* error_text() = 0;

    // --- console ---------------------------------------------------------
    virtual int screen_rows() = 0;
    virtual int screen_columns() = 0;
    // One key without echo; end of input counts as a space. The terminal has
    // its own settings back on every way out of the read and while the
    // program is stopped; they are changed again when it is continued.
    virtual int read_key() = 0;
    // One line of at most max-1 characters (newline kept when it fits) into
    // buffer, NUL-terminated; -1 at end of input or on a read error. The
    // rest of a longer line is read and dropped, up to and including its
    // newline (or the end of input), so that every call answers one line.
    virtual int read_line(char* buffer, int max) = 0;

    // --- memory -----------------------------------------------------------
    virtual void* allocate(size_t n) = 0;
    virtual void* reallocate(void* p, size_t n) = 0;
    virtual void release(void* p) = 0;

    // --- environment, time, process --------------------------------------
    virtual const char* get_environment(const char* name) = 0;
    // Reads the local time zone, once for the run. True when the zone is
    // known: on DOS only when "TZ" is set and not empty, on Linux always
    // (from "TZ", or else the system's zone).
    virtual bool init_local_time() = 0;
    // Local broken-down time to calendar seconds, daylight saving decided by
    // the zone; fields beyond their range carry over into the next larger
    // one (month 13 is January of the next year, day 0 the last of the month
    // before). -1 when it fails.
    virtual long long make_time(const CalendarTime* t) = 0;
    // Path under which the running program can open its own file.
    virtual const char* own_path(const char* argv0) = 0;
    // Gives each of standard input, output and error that was closed when
    // the program started a placeholder that reads as at end of input and
    // refuses every write, as the closed stream did; called before anything
    // is opened, so that no file the program opens takes a stream's number
    // and gets its messages or answers.
    virtual void hold_standard_streams() = 0;
    virtual void install_signal_handler(int which, void (*handler)(int which)) = 0;
    [[noreturn]] virtual void exit_process(int status) = 0;

    // --- installers: the folder, the program run in it, the clean-up -------
    // The working directory, NUL-terminated, into `buffer` of `size` bytes;
    // 0 on success.
    virtual int current_directory(char* buffer, size_t size) = 0;
    // Makes a new folder that only this user may enter. `path` ends in six
    // "X", which are replaced in place by letters no other folder there
    // has. 0 on success.
    virtual int make_private_folder(char* path) = 0;
    // Starts the program argv[0] (taken as a path, never looked up) with
    // these arguments and this environment, in `directory`, which becomes
    // this process's working directory too. It stays in this process's
    // group and shares its standard streams; from now on an interrupt,
    // termination, hang-up or quit that another process sends to this one
    // alone is passed on to the program (the terminal's own signals reach
    // it directly), and none of them ends this process. The program's
    // process number, or -1 when it could not be started.
    virtual int start_program(char* const* argv, char* const* environment, const char* directory) = 0;
    // Waits for the program to end: its exit status, 128 + N when signal N
    // ended it, 255 when it cannot be waited for.
    virtual int wait_program(int pid) = 0;
    // Removes `path` and everything below it, following no link; safe to
    // call from a signal handler. 0 when everything is gone.
    virtual int remove_tree(const char* path) = 0;

protected:
    ~DosServices() = default;
};

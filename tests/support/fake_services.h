// A fake of the service layer for unit tests. By default every call goes to
// the real POSIX layer (files live in a temporary directory of the test);
// the knobs below change the answers where Linux cannot show a DOS path:
// drives, 8.3 mode, code pages, character devices, removable media, failing
// calls, a console with scripted keys and captured streams.
#pragma once
#include <setjmp.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "platform/dos_services.h"

class FakeServices final : public DosServices {
public:
    FakeServices();

    // --- knobs --------------------------------------------------------------
    bool long_names = true;
    int code_page = 0;
    int drive = 3;
    std::map<int, int> media;          // drive -> MEDIA_...; missing: query fails
    int volume_label_result = -1;      // answer of create_volume_label
    std::string volume_label_set;      // last label asked for
    std::set<std::string> char_devices;  // names (any directory) that are devices
    std::set<std::string> failing_mkdir;  // paths whose make_directory fails
    std::vector<std::pair<std::string, uint32_t>> attributes_set;  // set_attributes calls: path, bits
    std::vector<std::string> status_queries;  // file_status calls, in order
    std::vector<std::pair<int, uint32_t>> handle_attributes_set;  // set_handle_attributes calls: handle, bits
    bool fail_replace = false;                // replace_file fails (as on a sticky directory)
    // Called by close before the handle is closed (a test may swap paths here).
    std::function<void(int handle)> on_close;
    int rows = 25, columns = 80;
    std::map<int, bool> terminal;      // handle -> is a terminal (default false)
    std::string input;                 // what the keyboard / standard input gives
    bool capture = true;               // handles 1 and 2 captured instead of written
    std::string out, err;              // captured standard output and error
    std::string log;                   // console writes of both streams, in order
    std::string tz;                    // value of "TZ" (empty: unset)
    bool zone_known = false;           // the zone is known without "TZ" (as on Linux); else as on DOS, by "TZ" alone

    // Fault injection: the n-th call (counting from 1) fails; 0 never.
    long fail_allocation_at = 0;
    long fail_read_at = 0;
    // The first read after a seek to this position fails (once); -1 never.
    long long fail_read_after_seek_to = -1;
    long short_write_at = 0;           // write to a non-console handle comes up short
    bool short_write_sticky = false;   // every write from then on is short too
    long short_console_write_at = 0;   // n-th write to handle 1 or 2 comes up short
    long console_writes = 0;
    long allocations = 0, live_allocations = 0, reads = 0, writes = 0, seeks = 0;
    // What every allocation asked for, in order (allocate and reallocate).
    std::vector<size_t> allocation_sizes;
    // Every read of a file handle: where the file stood (or where a
    // positioned read read), how much was asked, whether a seek came right
    // before it, and whether it was a positioned read.
    struct ReadCall {
        int handle;
        long long position;
        size_t size;
        bool after_seek;
        bool positioned = false;
    };
    std::vector<ReadCall> read_calls;
    // The size of every write to a file handle (not the console), in order.
    std::vector<size_t> write_sizes;

    // The blocks still allocated, and their release: an early exit leaves
    // them behind by design, and a test frees them as the process's end would.
    std::set<void*> live_blocks;
    void release_live_blocks();

    // exit_process leaves through this: run code under run_guarded.
    int exit_status = -1;
    bool exited = false;
    int run_guarded(const std::function<int()>& body);

    // --- the layer ----------------------------------------------------------
    int file_status(const char* path, FileStatus* out) override;
    bool long_names_supported() override { return long_names; }
    int set_attributes(const char* path, uint32_t attributes) override;
    int delete_file(const char* path) override;
    int make_directory(const char* path) override;
    int current_drive() override { return drive; }
    int removable_media(int d) override;
    int create_volume_label(const char* label) override;
    int global_code_page() override { return code_page; }
    int open_read(const char* path) override;
    int create_output(const char* path) override;
    int create_beside(const char* path, char* temporary, size_t size) override;
    int replace_file(const char* from, const char* to) override;
    long read(int handle, void* buffer, size_t n) override;
    long read_at(int handle, void* buffer, size_t n, long long position) override;
    long write(int handle, const void* buffer, size_t n) override;
    long long seek(int handle, long long position) override;
    int close(int handle) override;
    void set_file_time(int handle, long long seconds) override;
    int set_handle_attributes(int handle, uint32_t attributes) override;
    bool is_terminal(int handle) override;
    const char* error_text() override;
    int screen_rows() override { return rows; }
    int screen_columns() override { return columns; }
    int read_key() override;
    int read_line(char* buffer, int max) override;
    void* allocate(size_t n) override;
    void* reallocate(void* p, size_t n) override;
    void release(void* p) override;
    const char* get_environment(const char* name) override;
    bool init_local_time() override;
    long long make_time(const CalendarTime* t) override;
    const char* own_path(const char* argv0) override { return argv0; }
    // The test's own streams stay as they are.
    void hold_standard_streams() override {}
    void install_signal_handler(int which, void (*handler)(int)) override;
    [[noreturn]] void exit_process(int status) override;

    int current_directory(char* buffer, size_t size) override;
    int make_private_folder(char* path) override;
    int start_program(char* const* argv, char* const* environment, const char* directory) override;
    int wait_program(int pid) override;
    int remove_tree(const char* path) override;

    // Installers: the folder is made and removed for real (unless told to
    // fail); no program is started, its start and end are recorded and
    // answered from here.
    bool fail_private_folder = false;
    int start_result = 4242;       // start_program's answer (-1: it fails)
    int program_status = 0;        // wait_program's answer
    struct ProgramStart {
        std::vector<std::string> args, environment;
        std::string directory;
        bool folder_existed = false;  // the directory was there when it started
    };
    std::vector<ProgramStart> started;
    std::vector<int> waited;
    std::vector<std::string> trees_removed;

    void (*handlers[7])(int) = {};
    std::map<int, long long> file_times;  // handle -> the calendar seconds it was given

private:
    DosServices* real_;
    jmp_buf* exit_jump_ = nullptr;
    size_t input_pos_ = 0;
    std::string error_;
    bool read_after_seek_fails_ = false;
    std::map<int, long long> positions_;  // file handle -> where the next read starts
    bool seeked_ = false;
};

// The service layer as the fuzz targets see it: files go to the real POSIX
// layer, but every call that changes the file system is first checked to
// stay inside one directory (a call that would leave it is refused and
// reported), every allocation and every open handle is tracked so that a
// run that leaks either is caught, the console is thrown away, the keyboard
// is at its end, and exit_process leaves through run_guarded.
#pragma once
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_set>

#include "core/records.h"
#include "platform/dos_services.h"

class FuzzServices final : public DosServices {
public:
    FuzzServices();

    // --- knobs ----------------------------------------------------------
    bool long_names = true;
    int code_page = 437;
    long fail_allocation_at = 0;   // the n-th allocation (from 1) fails; 0 never
    // Absolute directory that every path written to must stay in; empty: no
    // file-system change is allowed at all.
    std::string confine_to;
    bool echo_console = false;     // console bytes go to standard error (debugging)

    // --- what the run did -------------------------------------------------
    long allocations = 0;
    long console_bytes = 0;
    std::string escape;            // the first path that would have left confine_to
    int exit_status = -1;
    bool exited = false;

    // Runs body; exit_process comes back here with its status.
    int run_guarded(const std::function<int()>& body);
    size_t live_allocations() const { return live_.size(); }
    size_t open_handles() const { return handles_.size(); }
    // After an early exit: what the program was allowed to leave behind.
    void release_everything();
    // Forget the counters of the previous run (the knobs stay).
    void reset();

    // --- the layer --------------------------------------------------------
    int file_status(const char* path, FileStatus* out) override;
    bool long_names_supported() override { return long_names; }
    int set_attributes(const char* path, uint32_t attributes) override;
    int delete_file(const char* path) override;
    int make_directory(const char* path) override;
    int current_drive() override { return 3; }
    int removable_media(int) override { return MEDIA_QUERY_FAILED; }
    int create_volume_label(const char*) override { return -1; }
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
    bool is_terminal(int) override { return false; }
    const char* error_text() override;
    int screen_rows() override { return 25; }
    int screen_columns() override { return 80; }
    int read_key() override { return ' '; }
    int read_line(char* buffer, int max) override;
    void* allocate(size_t n) override;
    void* reallocate(void* p, size_t n) override;
    void release(void* p) override;
    // An installer's temporary folder goes below the one directory.
    const char* get_environment(const char* name) override;
    // As on Linux: the zone is known, so exact member times are taken.
    bool init_local_time() override { return true; }
    long long make_time(const CalendarTime* t) override;
    const char* own_path(const char* argv0) override { return argv0; }
    void hold_standard_streams() override {}
    void install_signal_handler(int, void (*)(int)) override {}
    [[noreturn]] void exit_process(int status) override;
    int current_directory(char* buffer, size_t size) override;
    int make_private_folder(char* path) override;
    // No program is ever started: an installer's run ends at its extraction.
    int start_program(char* const*, char* const*, const char*) override { return -1; }
    int wait_program(int) override { return 255; }
    int remove_tree(const char* path) override;

private:
    bool allowed(const char* path);
    DosServices* real_;
    jmp_buf* exit_jump_ = nullptr;
    std::unordered_set<void*> live_;
    std::set<int> handles_;
    const char* refused_ = nullptr;
};

// Lexically normalised absolute form of `path` seen from directory `cwd`
// ("." and ".." resolved, no symbolic links involved); empty when ".." climbs
// above the file-system root.
std::string normalised_path(const std::string& cwd, const std::string& path);

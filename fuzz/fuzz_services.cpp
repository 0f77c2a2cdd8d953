/*
 * Stands between the program and the POSIX services, keeping two ledgers, live_ for heap blocks
 * and handles_ for descriptors, that the allocating, opening and closing methods update. Calls
 * that change files by path go through allowed(), whose refusal error_text() reports afterwards.
 * reset() starts a new count, run_guarded() can wrap the program, and exit_process() jumps back
 * into it. What a run still holds then shows in the ledgers until release_everything() empties
 * them.
 */
#include "fuzz_services.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "platform/posix_services.h"

// Parts are kept as a stack that ".." pops: from "/tmp/x", the path "a/../../b" pushes tmp, x, a,
// pops two and pushes b, giving "/tmp/b".
std::string normalised_path(const std::string& cwd, const std::string& path) {
    std::string full = (!path.empty() && path[0] == '/') ? path : cwd + "/" + path;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t slash = full.find('/', at);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::string();
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    // The root itself must come out as "/", because an empty result is reserved for a path that
    // climbs above it.
    return out.empty() ? "/" : out;
}

FuzzServices::FuzzServices() : real_(posix_services()) {}

// The ledgers are not cleared here, so blocks or handles left by an earlier run still count in the
// next one.
void FuzzServices::reset() {
    allocations = 0;
    console_bytes = 0;
    escape.clear();
    exit_status = -1;
    exited = false;
    refused_ = nullptr;
}

// setjmp gives 0 at first and body runs; exit_process makes it return again with 1. Calls must not
// nest, since the inner one leaves exit_jump_ null.
int FuzzServices::run_guarded(const std::function<int()>& body) {
    // This buffer dies with the frame, so both ways out set exit_jump_ back to null.
    jmp_buf jump;
    exit_jump_ = &jump;
    exited = false;
    if (setjmp(jump) != 0) {
        exit_jump_ = nullptr;
        return exit_status;
    }
    int r = body();
    exit_jump_ = nullptr;
    return r;
}

void FuzzServices::release_everything() {
    for (void* p : live_) free(p);
    live_.clear();
    // Closing through real_ leaves handles_ alone during the loop; this class's own close() would
    // erase from the set being walked.
    for (int h : handles_) real_->close(h);
    handles_.clear();
}

// A path that is written to must lie inside confine_to. The program makes no
// symbolic links, and the directory starts empty, so a lexical check is exact.
bool FuzzServices::allowed(const char* path) {
    refused_ = nullptr;
    bool ok = false;
    if (!confine_to.empty()) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) {
            // The prefix must end at a slash: with confine_to "/t/out", "/t/out/a" passes, but
            // "/t/outer" has 'e' at index 6 and is refused. confine_to must therefore be
            // normalised, without a trailing slash.
            std::string n = normalised_path(cwd, path);
            // The directory itself counts as inside: a member named "." maps
            // to it, and nothing can be written through that name.
            ok = !n.empty() && n.compare(0, confine_to.size(), confine_to) == 0 &&
                 (n.size() == confine_to.size() || n[confine_to.size()] == '/');
        }
    }
    if (!ok) {
        if (escape.empty()) escape = path;
        refused_ = "refused: outside the extraction directory";
    }
    return ok;
}

int FuzzServices::file_status(const char* path, FileStatus* out) { return real_->file_status(path, out); }

int FuzzServices::set_attributes(const char* path, uint32_t a) {
    if (!allowed(path)) return -1;
    return real_->set_attributes(path, a);
}

int FuzzServices::delete_file(const char* path) {
    if (!allowed(path)) return -1;
    return real_->delete_file(path);
}

int FuzzServices::make_directory(const char* path) {
    if (!allowed(path)) return -1;
    return real_->make_directory(path);
}

int FuzzServices::open_read(const char* path) {
    refused_ = nullptr;
    int h = real_->open_read(path);
    if (h >= 0) handles_.insert(h);
    return h;
}

int FuzzServices::create_output(const char* path) {
    if (!allowed(path)) return -1;
    int h = real_->create_output(path);
    if (h >= 0) handles_.insert(h);
    return h;
}

int FuzzServices::create_beside(const char* path, char* temporary, size_t size) {
    if (!allowed(path)) return -1;
    int h = real_->create_beside(path, temporary, size);
    if (h >= 0) {
        // The file already exists here, so a name outside is recorded in escape but the handle is
        // still returned.
        allowed(temporary);  // the new name must stay in the directory of the old one
        handles_.insert(h);
    }
    return h;
}

int FuzzServices::replace_file(const char* from, const char* to) {
    // Stopping at the first refusal matters: a second allowed() call would clear refused_ and lose
    // its text.
    if (!allowed(from) || !allowed(to)) return -1;
    return real_->replace_file(from, to);
}

long FuzzServices::read(int handle, void* buffer, size_t n) { return real_->read(handle, buffer, n); }
long FuzzServices::read_at(int handle, void* buffer, size_t n, long long position) {
    return real_->read_at(handle, buffer, n, position);
}

long FuzzServices::write(int handle, const void* buffer, size_t n) {
    if (handle == HANDLE_STDOUT || handle == HANDLE_STDERR) {
        console_bytes += (long)n;
        if (echo_console) fwrite(buffer, 1, n, stderr);
        return (long)n;
    }
    return real_->write(handle, buffer, n);
}

long long FuzzServices::seek(int handle, long long position) { return real_->seek(handle, position); }

int FuzzServices::close(int handle) {
    // Standard handles are never in handles_, so without this early return the check below would
    // abort.
    if (handle == HANDLE_STDOUT || handle == HANDLE_STDERR || handle == HANDLE_STDIN) return 0;
    if (!handles_.erase(handle)) {
        // Closing what this run never opened would close a descriptor of the
        // fuzzer itself.
        fprintf(stderr, "fuzz: close of a handle the run did not open: %d\n", handle);
        abort();
    }
    return real_->close(handle);
}

void FuzzServices::set_file_time(int handle, long long seconds) {
    if (!handles_.count(handle)) {
        fprintf(stderr, "fuzz: file time set on a handle the run did not open: %d\n", handle);
        abort();
    }
    real_->set_file_time(handle, seconds);
}

int FuzzServices::set_handle_attributes(int handle, uint32_t a) {
    if (!handles_.count(handle)) {
        fprintf(stderr, "fuzz: attributes set on a handle the run did not open: %d\n", handle);
        abort();
    }
    return real_->set_handle_attributes(handle, a);
}

const char* FuzzServices::error_text() { return refused_ ? refused_ : real_->error_text(); }

int FuzzServices::read_line(char* buffer, int max) {
    if (max > 0) buffer[0] = 0;
    return -1;
}

void* FuzzServices::allocate(size_t n) {
    ++allocations;
    // The counter is shared with reallocate: with fail_allocation_at 3, two allocations succeed, a
    // reallocation as third request fails, and the fourth goes through.
    if (fail_allocation_at && allocations == fail_allocation_at) return nullptr;
    // malloc(0) may return null, which a caller would take for running out of memory.
    void* p = malloc(n ? n : 1);
    if (p) {
        // Never zero: a reader of bytes it did not write sees this pattern.
        memset(p, 0xA5, n ? n : 1);
        live_.insert(p);
    }
    return p;
}

void* FuzzServices::reallocate(void* p, size_t n) {
    ++allocations;
    if (fail_allocation_at && allocations == fail_allocation_at) return nullptr;
    if (p && !live_.count(p)) {
        fprintf(stderr, "fuzz: reallocation of a block the layer did not give\n");
        abort();
    }
    void* q = realloc(p, n ? n : 1);
    // On failure the old block stays valid and in live_, so the caller must still release it.
    if (q) {
        live_.erase(p);
        live_.insert(q);
    }
    return q;
}

void FuzzServices::release(void* p) {
    if (!p) return;
    // Erasing before free() means a second release aborts here and never reaches the heap.
    if (!live_.erase(p)) {
        fprintf(stderr, "fuzz: release of a block the layer did not give (or released twice)\n");
        abort();
    }
    free(p);
}

long long FuzzServices::make_time(const CalendarTime* t) { return real_->make_time(t); }

void FuzzServices::exit_process(int status) {
    exit_status = status;
    exited = true;
    if (exit_jump_) longjmp(*exit_jump_, 1);
    fprintf(stderr, "fuzz: exit_process outside run_guarded\n");
    abort();
}

const char* FuzzServices::get_environment(const char* name) {
    // Other variables read as unset, so the fuzzer's own environment cannot change a run.
    if (!strcmp(name, "WEXORSFX_TMPDIR") && !confine_to.empty()) return confine_to.c_str();
    return nullptr;
}

int FuzzServices::current_directory(char* buffer, size_t size) { return real_->current_directory(buffer, size); }

int FuzzServices::make_private_folder(char* path) {
    if (!allowed(path)) return -1;
    return real_->make_private_folder(path);
}

int FuzzServices::remove_tree(const char* path) {
    if (!allowed(path)) return -1;
    return real_->remove_tree(path);
}

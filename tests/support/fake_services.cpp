/*
 * Records what the code under test asks of the service layer, then passes the call to the real
 * layer or answers it from values the test has set. An injected failure puts its text in error_,
 * which error_text prefers to the real layer's own, so the calls that open, create or replace
 * files clear it before they go on. Reads and seeks share positions_, seeked_ and a pending
 * failure, which makes their order matter. Code that may end the process has to run under
 * run_guarded, because exit_process jumps back there and aborts when no such frame is active.
 */
#include "fake_services.h"

#include <stdlib.h>
#include <string.h>

#include "platform/posix_services.h"

namespace {
std::string base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}
}  // namespace

FakeServices::FakeServices() : real_(posix_services()) {}

int FakeServices::run_guarded(const std::function<int()>& body) {
    jmp_buf jump;
    exit_jump_ = &jump;
    exited = false;
    // setjmp gives 0 on the direct pass and 1 when exit_process jumps back, so the caller gets
    // either the body's result or exit_status, and the exited flag tells which. The pointer is
    // cleared on both ways out because jump lives in this frame.
    if (setjmp(jump) != 0) {
        exit_jump_ = nullptr;
        return exit_status;
    }
    int r = body();
    exit_jump_ = nullptr;
    return r;
}

int FakeServices::file_status(const char* path, FileStatus* out) {
    status_queries.push_back(path);
    // Only the last path component is compared: with "CON" in char_devices, "/tmp/x/CON" is a
    // device and "/tmp/CON/x" is not. The zeroed record leaves all other fields at 0.
    if (char_devices.count(base_name(path))) {
        memset(out, 0, sizeof *out);
        out->exists = 1;
        out->is_char_device = 1;
        out->owner_writable = 1;
        return 0;
    }
    return real_->file_status(path, out);
}

int FakeServices::set_attributes(const char* path, uint32_t a) {
    attributes_set.emplace_back(path, a);
    return real_->set_attributes(path, a);
}
int FakeServices::delete_file(const char* path) { return real_->delete_file(path); }

int FakeServices::make_directory(const char* path) {
    if (failing_mkdir.count(path)) {
        error_ = "Permission denied";
        return -1;
    }
    error_.clear();
    return real_->make_directory(path);
}

int FakeServices::removable_media(int d) {
    auto it = media.find(d);
    return it == media.end() ? MEDIA_QUERY_FAILED : it->second;
}

int FakeServices::create_volume_label(const char* label) {
    volume_label_set = label;
    return volume_label_result;
}

int FakeServices::open_read(const char* path) {
    error_.clear();
    int h = real_->open_read(path);
    // The system reuses handle numbers, so a position left by an earlier file under the same
    // number has to be overwritten.
    if (h >= 0) positions_[h] = 0;
    return h;
}
int FakeServices::create_output(const char* path) { error_.clear(); return real_->create_output(path); }
int FakeServices::create_beside(const char* path, char* temporary, size_t size) {
    error_.clear();
    return real_->create_beside(path, temporary, size);
}
int FakeServices::replace_file(const char* from, const char* to) {
    if (fail_replace) {
        error_ = "Operation not permitted";
        return -1;
    }
    error_.clear();
    return real_->replace_file(from, to);
}

long FakeServices::read(int handle, void* buffer, size_t n) {
    ++reads;
    // Recorded before any failure is decided, so a failing read is counted and listed as well. The
    // seek mark is used up here and describes only the first read after a seek.
    read_calls.push_back({handle, positions_[handle], n, seeked_});
    seeked_ = false;
    // The count is shared with read_at: with fail_read_at at 3, two plain reads and one positioned
    // read make the positioned one fail. This check comes first, so a failure armed by a seek then
    // waits for the next plain read.
    if (fail_read_at && reads == fail_read_at) {
        error_ = "Input/output error";
        return -1;
    }
    if (read_after_seek_fails_) {
        read_after_seek_fails_ = false;
        // Clearing the position as well keeps a second seek to the same place from arming the
        // failure again.
        fail_read_after_seek_to = -1;
        error_ = "Input/output error";
        return -1;
    }
    long got = real_->read(handle, buffer, n);
    // End of file (0) and errors (negative) leave the position where it was.
    if (got > 0) positions_[handle] += got;
    return got;
}

// Counted and failed as reads are; the handle's position and a pending
// seek are the next plain read's.
long FakeServices::read_at(int handle, void* buffer, size_t n, long long position) {
    ++reads;
    read_calls.push_back({handle, position, n, false, true});
    if (fail_read_at && reads == fail_read_at) {
        error_ = "Input/output error";
        return -1;
    }
    return real_->read_at(handle, buffer, n, position);
}

long FakeServices::write(int handle, const void* buffer, size_t n) {
    bool console = handle == 1 || handle == 2;
    if (!console) {
        ++writes;
        write_sizes.push_back(n);
        // With short_write_at at 2, the second file write of 10 bytes reports 5 and the real layer
        // is not called. The sticky flag extends this to the third write and all later ones.
        if (short_write_at && (writes == short_write_at || (short_write_sticky && writes > short_write_at))) {
            error_ = "No space left on device";
            return n > 0 ? (long)(n / 2) : 0;
        }
        return real_->write(handle, buffer, n);
    }
    ++console_writes;
    if (short_console_write_at && console_writes == short_console_write_at) {
        // Decided before the capture check, so the accepted half goes to the captured text even
        // with capture off; 9 bytes give 4.
        size_t half = n / 2;
        std::string part((const char*)buffer, half);
        (handle == 1 ? out : err) += part;
        log += part;
        return (long)half;
    }
    if (!capture) return real_->write(handle, buffer, n);
    std::string s((const char*)buffer, n);
    (handle == 1 ? out : err) += s;
    log += s;
    return (long)n;
}

long long FakeServices::seek(int handle, long long position) {
    ++seeks;
    // Each seek sets this anew, so a seek elsewhere before the next read cancels an armed failure.
    read_after_seek_fails_ = fail_read_after_seek_to >= 0 && position == fail_read_after_seek_to;
    long long at = real_->seek(handle, position);
    if (at >= 0) positions_[handle] = at;
    seeked_ = true;
    return at;
}
int FakeServices::close(int handle) {
    if (on_close) on_close(handle);
    return real_->close(handle);
}

void FakeServices::set_file_time(int handle, long long seconds) {
    file_times[handle] = seconds;
    real_->set_file_time(handle, seconds);
}

int FakeServices::set_handle_attributes(int handle, uint32_t attributes) {
    handle_attributes_set.emplace_back(handle, attributes);
    return real_->set_handle_attributes(handle, attributes);
}

bool FakeServices::is_terminal(int handle) {
    auto it = terminal.find(handle);
    return it != terminal.end() && it->second;
}

const char* FakeServices::error_text() {
    if (!error_.empty()) return error_.c_str();
    return real_->error_text();
}

int FakeServices::read_key() {
    // Used-up input answers with a space instead of blocking, so a prompt that waits for a key
    // gets one. The position is shared with read_line, and keys and lines come from the same
    // script in order.
    if (input_pos_ >= input.size()) return ' ';
    return (unsigned char)input[input_pos_++];
}

int FakeServices::read_line(char* buffer, int max) {
    // Returns -1 once the input is used up; otherwise the count of stored characters, with the
    // newline if it fitted. With max 4 and "abcdef\nx" the buffer gets "abc", the result is 3,
    // "def\n" is dropped and the next call starts at "x".
    if (max <= 0 || input_pos_ >= input.size()) {
        if (max > 0) buffer[0] = 0;
        return -1;
    }
    int n = 0;
    bool line_over = false;
    while (n < max - 1 && input_pos_ < input.size()) {
        char c = input[input_pos_++];
        buffer[n++] = c;
        if (c == '\n') {
            line_over = true;
            break;
        }
    }
    buffer[n] = 0;
    // The rest of a longer line is dropped, as the real layer does.
    while (!line_over && input_pos_ < input.size()) line_over = input[input_pos_++] == '\n';
    return n;
}

void* FakeServices::allocate(size_t n) {
    ++allocations;
    allocation_sizes.push_back(n);
    if (fail_allocation_at && allocations == fail_allocation_at) return nullptr;
    ++live_allocations;
    // malloc(0) may return null, which a caller would take for a failed allocation, so at least
    // one byte is asked for.
    void* p = malloc(n ? n : 1);
    live_blocks.insert(p);
    return p;
}

void* FakeServices::reallocate(void* p, size_t n) {
    ++allocations;
    allocation_sizes.push_back(n);
    // As with realloc itself, a failure leaves the old block allocated; it stays in live_blocks
    // and the caller still owns it.
    if (fail_allocation_at && allocations == fail_allocation_at) return nullptr;
    // Only a null p creates a new block; resizing keeps the live count and just swaps the address
    // in live_blocks.
    if (!p) ++live_allocations;
    void* q = realloc(p, n ? n : 1);
    live_blocks.erase(p);
    live_blocks.insert(q);
    return q;
}

void FakeServices::release(void* p) {
    if (p) --live_allocations;
    live_blocks.erase(p);
    free(p);
}

void FakeServices::release_live_blocks() {
    for (void* p : live_blocks) free(p);
    live_blocks.clear();
    live_allocations = 0;
}

const char* FakeServices::get_environment(const char* name) {
    if (!strcmp(name, "TZ")) return tz.empty() ? nullptr : tz.c_str();
    return real_->get_environment(name);
}

bool FakeServices::init_local_time() {
    // The C library takes the zone from the process environment, not from the tz member, so the
    // two are brought in line before the real layer runs. The change outlasts this object.
    if (tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", tz.c_str(), 1);
    real_->init_local_time();
    return zone_known || !tz.empty();
}

long long FakeServices::make_time(const CalendarTime* t) { return real_->make_time(t); }

void FakeServices::install_signal_handler(int which, void (*handler)(int)) {
    // The handler is only stored, not installed, so a test can call it directly; numbers outside
    // the seven slots are ignored.
    if (which >= 0 && which < 7) handlers[which] = handler;
}

void FakeServices::exit_process(int status) {
    exit_status = status;
    exited = true;
    if (exit_jump_) longjmp(*exit_jump_, 1);
    abort();  // a test let the program end outside run_guarded
}

int FakeServices::current_directory(char* buffer, size_t size) { return real_->current_directory(buffer, size); }

int FakeServices::make_private_folder(char* path) {
    if (fail_private_folder) {
        error_ = "Permission denied";
        return -1;
    }
    error_.clear();
    return real_->make_private_folder(path);
}

int FakeServices::start_program(char* const* argv, char* const* environment, const char* directory) {
    ProgramStart s;
    // Both lists must end with a null pointer. The strings are copied, so the record stays valid
    // after the caller frees its own.
    for (char* const* a = argv; *a; ++a) s.args.push_back(*a);
    for (char* const* e = environment; *e; ++e) s.environment.push_back(*e);
    s.directory = directory;
    FileStatus st;
    // Looked up at the moment of the start, because the folder may be gone by the time the test
    // checks the record.
    s.folder_existed = real_->file_status(directory, &st) == 0 && st.is_directory;
    started.push_back(s);
    if (start_result < 0) error_ = "No such file or directory";
    return start_result;
}

int FakeServices::wait_program(int pid) {
    waited.push_back(pid);
    return program_status;
}

int FakeServices::remove_tree(const char* path) {
    trees_removed.push_back(path);
    return real_->remove_tree(path);
}

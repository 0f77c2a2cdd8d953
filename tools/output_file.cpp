// Temporary output file, renamed into place at the end; removed on failure
// and on the signals that end a run from outside.
#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack_error.h"

namespace pack {

namespace {

// Gathers small records and pieces into larger writes.
constexpr size_t BUFFER_SIZE = 1 << 20;

// The signal handler may only use what is async-signal-safe: the path sits
// in a fixed buffer, set before the file exists and cleared once renamed.
char pending_path[PATH_MAX + 1];
// A type the handler may read at any moment; volatile keeps the compiler from holding the value
// back in a register.
volatile sig_atomic_t pending = 0;

// Restores the default action and raises the signal again, so the parent sees a run ended by that
// signal. The signal is blocked while its handler runs and strikes on return.
void remove_pending_and_die(int signum) {
    if (pending) unlink(pending_path);
    signal(signum, SIG_DFL);
    raise(signum);
}

void install_cleanup_handlers() {
    struct sigaction sa {};
    sa.sa_handler = remove_pending_and_die;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
}

// "out" gives "." and "/out" gives "/", so the temporary file lands in the same folder as the
// final one.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Creates the temporary file and registers it for cleanup; the final path stays untouched until
// commit. There is one pending path for the whole process, so the handler knows of one output file
// at a time.
OutputFile::OutputFile(const std::string& final_path) : final_path_(final_path), buffer_(BUFFER_SIZE) {
    struct stat st {};
    if (stat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw PackError("cannot write " + final_path + ": it is a directory");
    // In the target's own folder, because rename cannot cross file systems.
    std::string templ = directory_of(final_path) + "/." + leaf_of(final_path) + ".tmp-XXXXXX";
    // At most PATH_MAX characters plus the closing NUL exactly fill pending_path.
    if (templ.size() > PATH_MAX) throw PackError("cannot write " + final_path + ": path too long");
    // mkstemp writes the chosen letters over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    install_cleanup_handlers();
    // Block the cleanup signals while the name is being registered, so that
    // a signal never sees a file without its name or a name without a file.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &old);
    fd_ = mkstemp(name.data());
    // Kept because sigprocmask runs before the failure is reported.
    int saved = errno;
    if (fd_ >= 0) {
        memcpy(pending_path, name.data(), name.size());
        pending = 1;
    }
    // Puts back the former mask, so a signal the caller had blocked stays blocked; one that
    // arrived meanwhile is delivered now, with the path in place.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        errno = saved;
        fail_errno("cannot create a temporary file in " + directory_of(final_path));
    }
    temp_path_ = name.data();
}

// Without a commit the temporary file is removed, which covers errors thrown during the run.
OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temp_path_.empty()) {
        unlink(temp_path_.c_str());
        pending = 0;
    }
}

// Data longer than the free space is split over several buffer fills. position_ counts buffered
// bytes too, so it gives the offset in the finished file, not what has reached the disk.
void OutputFile::write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        if (buffered_ == buffer_.size()) flush();
        size_t n = buffer_.size() - buffered_;
        if (n > length) n = length;
        memcpy(buffer_.data() + buffered_, p, n);
        buffered_ += n;
        p += n;
        length -= n;
        position_ += n;
    }
}

// A write may take fewer bytes than offered, so the loop goes on from where it stopped.
void OutputFile::flush() {
    size_t done = 0;
    while (done < buffered_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("cannot write " + temp_path_);
        done += static_cast<size_t>(n);
    }
    buffered_ = 0;
}

// Overwrites bytes written earlier. The flush comes first because they may still be in the buffer
// and would later overwrite the patch; pwrite leaves the file offset at the end for the next
// flush.
void OutputFile::patch(uint64_t offset, const std::string& bytes) {
    flush();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("cannot write " + temp_path_);
        done += static_cast<size_t>(n);
    }
}

// ftruncate does not move the file offset, hence the lseek: otherwise the next write would leave a
// gap of zeros behind the cut.
void OutputFile::truncate(uint64_t offset) {
    flush();
    if (ftruncate(fd_, static_cast<off_t>(offset)) != 0 || lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        fail_errno("cannot write " + temp_path_);
    position_ = offset;
}

void OutputFile::commit() {
    flush();
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file for its owner alone; with a umask of 022 this gives 0755.
    if (fchmod(fd_, 0777 & ~mask) != 0) fail_errno("cannot make " + temp_path_ + " executable");
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (fsync(fd_) != 0) fail_errno("cannot write " + temp_path_);
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close the descriptor a second time
    // if an error is thrown.
    fd_ = -1;
    if (close(fd) != 0) fail_errno("cannot write " + temp_path_);
    // Replaces an existing file in one step; until then a failure leaves the old one as it was.
    if (rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail_errno("cannot rename " + temp_path_ + " to " + final_path_);
    committed_ = true;
    pending = 0;
}

}  // namespace pack

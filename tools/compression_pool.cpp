// The workers, the budget and the pieces' order.
#include "compression_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "compression_level.h"
#include "deflate_join.h"

namespace pack {

namespace {

// What the pieces in work and those waiting for the writer may hold at once.
// Every compressor's state is counted in it, so the packer's peak stays
// within a few MiB of it.
constexpr size_t MEMORY_BUDGET = 58u << 20;
// How far past the first piece not yet taken a worker looks for one that fits.
constexpr size_t LOOKAHEAD = 256;
// A piece up to this size goes through the worker's own compressor, whose
// state stays small on small inputs; a larger one gets a compressor of its
// own that is given back as soon as it is done, so that the state it grew
// counts only while it is in use.
constexpr uint64_t SMALL_PIECE = 16u << 10;
// What a worker's own compressor holds once small pieces have gone through
// it (measured: about 0.9 MiB at the near-optimal levels, less below). It is
// kept for the whole run, so it counts in the budget from the start.
constexpr size_t SMALL_STATE = 1u << 20;

// The compressor's state as it grows with the input (measured on text and
// source code, where it grows most; binary data takes far less): the
// near-optimal parser's starts at about 0.6 MiB and takes 22 bytes for each
// byte of input until it reaches about 6.7 MiB at 300 KiB.
size_t compressor_state(int level, uint64_t length) {
    if (length <= SMALL_PIECE) return 0;
    if (level < LEVEL_NEAR_OPTIMAL) return 1u << 20;
    constexpr uint64_t most = 27u << 18;
    uint64_t grown = (5u << 17) + 22 * length;
    return static_cast<size_t>(grown < most ? grown : most);
}

// Bytes that do not occur in plain text (NUL and most control characters;
// tab, line ends, form feed, escape and the DOS end-of-file mark do).
bool is_binary_byte(unsigned char c) {
    return c < 7 || (c > 13 && c < 32 && c != 26 && c != 27) || c == 127;
}

// Reads up to `size` bytes at `offset`; the number read, or -1 with errno.
ssize_t read_at(int fd, unsigned char* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

struct Compressor {
    libdeflate_compressor* c;
    explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
    ~Compressor() {
        if (c) libdeflate_free_compressor(c);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

}  // namespace

unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

CompressionPool::CompressionPool(const MemberList& members, int level, unsigned threads) : level_(level) {
    first_job_.reserve(members.size() + 1);
    for (const Member& m : members) {
        first_job_.push_back(jobs_.size());
        // An empty file (as the scan saw it) and every file at level 0 are
        // written stored by the writer itself.
        if (m.source != Source::File || level == LEVEL_STORE || m.size == 0) continue;
        uint64_t count = (m.size + PIECE_SIZE - 1) / PIECE_SIZE;
        for (uint64_t k = 0; k < count; ++k) {
            Job j;
            j.member = &m;
            j.offset = k * PIECE_SIZE;
            j.length = k + 1 < count ? PIECE_SIZE : m.size - k * PIECE_SIZE;
            j.whole = count == 1;
            j.last = k + 1 == count;
            j.cost = static_cast<size_t>(2 * j.length) + compressor_state(level, j.length) + 4096;
            jobs_.push_back(j);
        }
    }
    first_job_.push_back(jobs_.size());
    results_.resize(jobs_.size());
    ready_.assign(jobs_.size(), 0);
    open_.assign(jobs_.size(), 1);
    if (jobs_.empty()) return;
    if (threads < 1) threads = 1;
    if (threads > jobs_.size()) threads = static_cast<unsigned>(jobs_.size());
    bool any_small = false;
    for (const Job& j : jobs_) any_small = any_small || j.length <= SMALL_PIECE;
    if (any_small) {
        // More workers than half the budget can keep compressors for would
        // leave the pieces too little room to keep them busy.
        constexpr unsigned most = static_cast<unsigned>(MEMORY_BUDGET / 2 / SMALL_STATE);
        if (threads > most) threads = most;
        in_flight_ = threads * SMALL_STATE;
    }
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

CompressionPool::~CompressionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    job_wait_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void CompressionPool::work() {
    Compressor small(level_ == LEVEL_STORE ? 1 : level_);
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            job_wait_.wait(lock, [&] { return stopping_ || first_open_ == jobs_.size() || pick(index); });
            if (stopping_ || first_open_ == jobs_.size()) return;
            open_[index] = 0;
            while (first_open_ < jobs_.size() && !open_[first_open_]) ++first_open_;
            in_flight_ += jobs_[index].cost;
        }
        PieceResult r;
        if (small.c == nullptr)
            r.error = "cannot start the compressor";
        else
            compress(jobs_[index], r, small.c);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the result's own bytes stay held until the writer takes it.
            in_flight_ -= jobs_[index].cost;
            in_flight_ += r.bytes.capacity();
            results_[index] = std::move(r);
            ready_[index] = 1;
        }
        result_wait_.notify_all();
        job_wait_.notify_all();
    }
}

void CompressionPool::compress(const Job& job, PieceResult& r, void* small_compressor) {
    const Member& m = *job.member;
    int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int open_errno = errno;
        r.error = "cannot read " + m.path + ": " + strerror(open_errno);
        return;
    }
    // One byte more than expected at the end shows a file that grew.
    std::vector<unsigned char> input(static_cast<size_t>(job.length) + (job.last ? 1 : 0));
    ssize_t got = read_at(fd, input.data(), input.size(), job.offset);
    int read_errno = errno;
    close(fd);
    if (got < 0) {
        r.error = "cannot read " + m.path + ": " + strerror(read_errno);
        return;
    }
    size_t n = static_cast<size_t>(got);
    // The pieces were cut from the size the scan saw: a file that grew past
    // it, or one of several pieces that shrank, has changed under the
    // packer. A file of one piece that shrank is taken as it was read.
    if (n > job.length || (!job.whole && n < job.length)) {
        r.error = m.path + ": the file changed while it was being read";
        return;
    }
    r.length = n;
    r.crc = libdeflate_crc32(0, input.data(), n);
    for (size_t i = 0; i < n && !r.binary; ++i) r.binary = is_binary_byte(input[i]);

    auto* c = static_cast<libdeflate_compressor*>(small_compressor);
    std::unique_ptr<Compressor> own;
    if (job.length > SMALL_PIECE) {
        own.reset(new Compressor(level_));
        c = own->c;
    }
    if (c == nullptr) {
        r.error = "cannot start the compressor";
        return;
    }
    // Room for the empty stored block that lets a piece go on. Left
    // uninitialised: only the pages the compressor writes are ever touched.
    size_t room = libdeflate_deflate_compress_bound(c, n) + 8;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[room]);
    size_t packed = n == 0 ? 0 : libdeflate_deflate_compress(c, input.data(), n, buffer.get(), room);
    if (n > 0 && packed == 0) {
        r.error = "the compressor failed on " + m.path;
        return;
    }
    if (job.whole && packed >= n) {
        input.resize(n);
        input.shrink_to_fit();
        r.bytes = std::move(input);
        r.stored = true;
        return;
    }
    input = std::vector<unsigned char>();
    std::vector<unsigned char> output;
    output.reserve(packed + 8);
    output.assign(buffer.get(), buffer.get() + packed);
    buffer.reset();
    if (!job.last && !make_stream_continue(output)) {
        r.error = "the compressor failed on " + m.path;
        return;
    }
    r.bytes = std::move(output);
}

// The writer's next piece always gets through, whatever the budget holds:
// nothing the writer waits for is ever held back. Any other piece is taken
// when it fits the budget, the first that does among the next few, so that
// a large piece waiting for room does not hold back the small ones behind it.
bool CompressionPool::pick(size_t& index) {
    if (first_open_ == taken_) {
        index = first_open_;
        return true;
    }
    size_t end = first_open_ + LOOKAHEAD < jobs_.size() ? first_open_ + LOOKAHEAD : jobs_.size();
    for (size_t j = first_open_; j < end; ++j)
        if (open_[j] && in_flight_ + jobs_[j].cost <= MEMORY_BUDGET) {
            index = j;
            return true;
        }
    return false;
}

PieceResult CompressionPool::take(size_t index, size_t piece) {
    size_t job = first_job_[index] + piece;
    PieceResult r;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        result_wait_.wait(lock, [&] { return ready_[job] != 0; });
        r = std::move(results_[job]);
        ready_[job] = 0;
        in_flight_ -= r.bytes.capacity();
        ++taken_;
    }
    job_wait_.notify_all();
    return r;
}

}  // namespace pack

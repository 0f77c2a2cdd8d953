// The workers, the budget and the pieces' order.
#include "compression_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "compression_level.h"
#include "deflate_join.h"

namespace pack {

namespace {

// What the pieces in work, those waiting for the writer and the compressors
// kept for reuse may hold at once. Each piece in work is counted at the most
// it can take: its input, an output as large, and what its compressor's
// state can grow by; a compressor at rest by the pages it has touched, as
// the system counts them. The two bounds are not reached together (data
// that fills the state compresses well; data that does not compress fills
// about half of it), so the peak stays below the budget: measured, 59 MiB
// on 2 MiB pieces of word lists, which fill it most, and 52 to 54 MiB on
// the benchmark trees.
constexpr size_t MEMORY_BUDGET = 66u << 20;
// How far past the first piece not yet taken a worker looks for one that fits.
constexpr size_t LOOKAHEAD = 256;
// Pieces up to this size are many (a tree of small files), and each worker
// needs a compressor for them: more workers than half the budget can keep
// such compressors for would leave the pieces too little room.
constexpr size_t SMALL_PIECE = 16u << 10;
constexpr size_t SMALL_STATE = 1u << 20;
// What a piece after a file's first is compressed behind: the window.
constexpr size_t HISTORY = 32u << 10;
// Pieces from this size on fill a near-optimal compressor's state and take
// the longest: they are started as early as the budget allows.
constexpr uint64_t LARGE_PIECE = 256u << 10;

// The compressor's memory is one block, mapped here on its own: the pages it
// has touched can then be counted (mincore), and freeing it gives them all
// back at once. The block last mapped by a thread is how the pool learns
// which block belongs to the compressor it has just made.
struct Region {
    void* base = nullptr;
    size_t size = 0;
};
thread_local Region last_region;
constexpr size_t REGION_HEADER = 64;  // the mapping's size, kept in front

void* map_block(size_t size) {
    size_t total = size + REGION_HEADER;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    *static_cast<size_t*>(p) = total;
    last_region.base = p;
    last_region.size = total;
    return static_cast<char*>(p) + REGION_HEADER;
}

void unmap_block(void* block) {
    if (block == nullptr) return;
    char* p = static_cast<char*>(block) - REGION_HEADER;
    munmap(p, *reinterpret_cast<size_t*>(p));
}

// The bytes of the region in memory; all of them when the system cannot say.
size_t resident_bytes(const Region& r) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t pages = (r.size + page - 1) / page;
    thread_local std::vector<unsigned char> in_core;
    in_core.resize(pages);
    if (mincore(r.base, r.size, in_core.data()) != 0) return pages * page;
    size_t n = 0;
    for (unsigned char b : in_core) n += b & 1;
    return n * page;
}

// The runs of pages of a region that are not in memory, as offsets from its
// start and lengths; none when the system cannot say.
std::vector<std::pair<size_t, size_t>> untouched_pages(const Region& r) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t pages = (r.size + page - 1) / page;
    std::vector<unsigned char> in_core(pages);
    std::vector<std::pair<size_t, size_t>> runs;
    if (mincore(r.base, r.size, in_core.data()) != 0) return runs;
    for (size_t i = 0; i < pages;) {
        size_t j = i;
        while (j < pages && !(in_core[j] & 1)) ++j;
        if (j > i) runs.emplace_back(i * page, (j - i) * page);
        i = j + 1;
    }
    return runs;
}

// The near-optimal parser's state is a block of 8.6 MiB (levels 10 to 12).
// Every piece touches its first 0.6 MiB (the tables cleared for each
// input); beyond that the state grows with the input until it fills the
// whole block, which a list of words or a two-letter pattern does with
// 300 KB. The fastest growth measured was 44 bytes for each byte of input
// (two letters mixed at random; text and source code take about 20, binary
// data far less). Below that level the whole block is small (0.6 MiB) and
// counts whole.
constexpr size_t STATE_BASE = 5u << 17;
constexpr uint64_t STATE_PER_BYTE = 48;
// Compressors holding more than this are trimmed before small pieces
// (CompressionPool::trims()).
constexpr size_t TRIM_ABOVE = 2u << 20;
// Counting a compressor's pages is a system call that contends with every
// other thread's page faults; after small pieces the count is put off until
// what they may have added, counted in full meanwhile, reaches this.
constexpr size_t UNCOUNTED_GROWTH = 1u << 20;

// The most a piece of `length` bytes can add to a compressor that has
// `resident` bytes in memory out of its `block`, and has compressed before
// when `used`.
size_t state_growth(int level, uint64_t length, size_t block, size_t resident, bool used) {
    size_t left = block > resident ? block - resident : 0;
    if (level < LEVEL_NEAR_OPTIMAL) return left;
    // A compressor that has been used holds the tables every piece touches.
    uint64_t grown = (used ? 0 : STATE_BASE) + STATE_PER_BYTE * length;
    return static_cast<size_t>(grown < left ? grown : left);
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

libdeflate_compressor* new_compressor(int level, Region& region) {
    last_region = Region();
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    region = last_region;
    if (c != nullptr && region.base == nullptr) {  // not made through map_block
        libdeflate_free_compressor(c);
        return nullptr;
    }
    return c;
}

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

struct CompressionPool::Engine {
    libdeflate_compressor* c = nullptr;
    Region region;
    size_t resident = 0;  // the pages it has touched, at most, as counted in the budget
    size_t uncounted = 0;  // what pieces since the last count may have added
    bool used = false;
};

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
            // A later piece is read behind the bytes before it, and keeps
            // its first bytes while the stream is cut (compress()).
            j.io = static_cast<size_t>(2 * j.length) + 4096 + (k > 0 ? 4 * HISTORY + (64u << 10) : 0);
            jobs_.push_back(j);
        }
    }
    first_job_.push_back(jobs_.size());
    for (size_t j = 0; j < jobs_.size(); ++j)
        if (jobs_[j].length >= LARGE_PIECE) large_jobs_.push_back(j);
    results_.resize(jobs_.size());
    ready_.assign(jobs_.size(), 0);
    open_.assign(jobs_.size(), 1);
    if (jobs_.empty()) return;
    // libdeflate's compressors are made through map_block from here on; the
    // first one tells how large their block is.
    static std::once_flag allocator_set;
    std::call_once(allocator_set, [] { libdeflate_set_memory_allocator(map_block, unmap_block); });
    Engine* first = new Engine;
    first->c = new_compressor(level_, first->region);
    block_ = first->c != nullptr ? first->region.size : static_cast<size_t>(9u << 20);
    if (first->c != nullptr) {
        fresh_untouched_ = untouched_pages(first->region);
        first->resident = resident_bytes(first->region);
        in_flight_ += first->resident;
        idle_.push_back(first);
    } else {
        delete first;
    }
    if (threads < 1) threads = 1;
    if (threads > jobs_.size()) threads = static_cast<unsigned>(jobs_.size());
    bool any_small = false;
    for (const Job& j : jobs_) any_small = any_small || j.length <= SMALL_PIECE;
    constexpr unsigned most = static_cast<unsigned>(MEMORY_BUDGET / 2 / SMALL_STATE);
    if (any_small && threads > most) threads = most;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

CompressionPool::~CompressionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    job_wait_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (Engine* e : idle_) {
        libdeflate_free_compressor(e->c);
        delete e;
    }
}

void CompressionPool::work() {
    Engine* last = nullptr;  // the compressor this worker used last, warm in its cache
    for (;;) {
        size_t index, reserved;
        Engine* engine = last;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            job_wait_.wait(lock, [&] {
                return stopping_ || first_open_ == jobs_.size() || pick(index, engine, reserved);
            });
            if (stopping_ || first_open_ == jobs_.size()) return;
            open_[index] = 0;
            while (first_open_ < jobs_.size() && !open_[first_open_]) ++first_open_;
            in_flight_ += reserved;
        }
        PieceResult r;
        if (engine == nullptr) {
            engine = new Engine;
            engine->c = new_compressor(level_, engine->region);
        }
        size_t before = engine->resident;
        if (engine->c != nullptr && trims(jobs_[index], engine)) {
            // The pages its allocation did not write held zeros then and
            // hold zeros again; the output never depends on what earlier
            // pieces left in the state, so it is as good as new.
            char* base = static_cast<char*>(engine->region.base);
            for (const auto& run : fresh_untouched_) madvise(base + run.first, run.second, MADV_DONTNEED);
            engine->resident = resident_bytes(engine->region);
            engine->used = false;
            std::lock_guard<std::mutex> lock(mutex_);
            in_flight_ -= before - engine->resident;
            before = engine->resident;
        }
        if (engine->c == nullptr)
            r.error = "cannot start the compressor";
        else
            compress(jobs_[index], r, *engine);
        size_t grown = reserved - jobs_[index].io;
        if (engine->c == nullptr) {
            engine->resident = 0;
        } else if (!engine->used || jobs_[index].length > SMALL_PIECE ||
                   engine->uncounted + grown > UNCOUNTED_GROWTH) {
            engine->resident = resident_bytes(engine->region);
            engine->uncounted = 0;
        } else {
            engine->resident += grown;
            engine->uncounted += grown;
        }
        engine->used = engine->c != nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // What stays: the result's own bytes until the writer takes
            // them, and the compressor as far as it has grown.
            in_flight_ -= reserved;
            in_flight_ += engine->resident - before;
            in_flight_ += r.bytes.capacity();
            waiting_ += r.bytes.capacity();
            if (engine->c != nullptr) {
                idle_.push_back(engine);
                last = engine;
            } else {
                delete engine;
                last = nullptr;
            }
            results_[index] = std::move(r);
            ready_[index] = 1;
        }
        result_wait_.notify_all();
        job_wait_.notify_all();
    }
}

void CompressionPool::compress(const Job& job, PieceResult& r, Engine& engine) {
    const Member& m = *job.member;
    int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int open_errno = errno;
        r.error = "cannot read " + m.path + ": " + strerror(open_errno);
        return;
    }
    // A piece after the first is read with the bytes before it, which it
    // is compressed behind. One byte more than expected at the end shows a
    // file that grew.
    size_t history = job.offset > 0 ? HISTORY : 0;
    std::vector<unsigned char> input(history + static_cast<size_t>(job.length) + (job.last ? 1 : 0));
    ssize_t got = read_at(fd, input.data(), input.size(), job.offset - history);
    int read_errno = errno;
    close(fd);
    if (got < 0) {
        r.error = "cannot read " + m.path + ": " + strerror(read_errno);
        return;
    }
    size_t n = static_cast<size_t>(got) > history ? static_cast<size_t>(got) - history : 0;
    // The pieces were cut from the size the scan saw: a file that grew past
    // it, or one of several pieces that shrank, has changed under the
    // packer. A file of one piece that shrank is taken as it was read.
    if (n > job.length || (!job.whole && n < job.length)) {
        r.error = m.path + ": the file changed while it was being read";
        return;
    }
    r.length = n;
    const unsigned char* piece = input.data() + history;
    r.crc = libdeflate_crc32(0, piece, n);
    for (size_t i = 0; i < n && !r.binary; ++i) r.binary = is_binary_byte(piece[i]);

    libdeflate_compressor* c = engine.c;
    // Room for the empty stored block that lets a piece go on. Left
    // uninitialised: only the pages the compressor writes are ever touched.
    size_t room = libdeflate_deflate_compress_bound(c, history + n) + 8;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[room]);
    size_t packed = n == 0 ? 0 : libdeflate_deflate_compress(c, input.data(), history + n, buffer.get(), room);
    if (n > 0 && packed == 0) {
        r.error = "the compressor failed on " + m.path;
        return;
    }
    if (history > 0) {
        // The piece's first bytes are all that the cut may store again (a
        // stored block holds 65,535 at most); the rest of the input goes
        // before the stream is copied.
        size_t kept = history + (n < 65535 ? n : 65535);
        std::vector<unsigned char> head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(kept));
        input = std::vector<unsigned char>();
        // What the cut can add: a stored block of a match's end (263 bytes
        // at most), the empty block that goes on, a byte of padding for
        // each stored block written again.
        std::vector<unsigned char> own;
        own.reserve(packed + 512 + packed / 1024);
        if (!drop_history(buffer.get(), packed, head.data(), history, !job.last, own)) {
            r.error = "the compressor failed on " + m.path;
            return;
        }
        r.bytes = std::move(own);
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

// A compressor that large pieces have filled goes back to what it held when
// new before a small piece: a worker keeping 8.6 MiB for small pieces
// would leave the budget room for few others. Filling it again costs page
// faults, a few milliseconds beside the tenths of a second a large piece
// takes, and large pieces keep it as it is.
bool CompressionPool::trims(const Job& job, const Engine* engine) const {
    return engine->resident > TRIM_ABOVE && job.length < LARGE_PIECE && !fresh_untouched_.empty();
}

// What a piece may add to the compressor it goes through (none yet: a new
// one): no more than its input can make the state grow, nor than the block
// has left untouched.
size_t CompressionPool::growth(const Job& job, const Engine* engine) const {
    if (engine == nullptr || trims(job, engine)) return state_growth(level_, job.length, block_, 0, false);
    return state_growth(level_, job.length, block_, engine->resident, engine->used);
}

// The writer's next piece always gets through, whatever the budget holds:
// nothing the writer waits for is ever held back. Any other piece is taken
// when it fits the budget, the first that does among the next few, so that
// a large piece waiting for room does not hold back the small ones behind it.
// A piece goes through the compressor the worker used last (`engine` on the
// way in) when it is idle, else through the idle one that has grown most (it
// has the least left to grow); when nothing fits, idle compressors are given
// back, the least grown first, until something does.
bool CompressionPool::pick(size_t& index, Engine*& engine, size_t& reserved) {
    Engine* mine = engine;
    for (;;) {
        size_t best = idle_.size();
        for (size_t i = 0; i < idle_.size() && (best == idle_.size() || idle_[best] != mine); ++i)
            if (best == idle_.size() || idle_[i] == mine || idle_[i]->resident > idle_[best]->resident) best = i;
        Engine* e = best < idle_.size() ? idle_[best] : nullptr;
        auto take = [&](size_t j) {
            index = j;
            engine = e;
            reserved = jobs_[j].io + growth(jobs_[j], e);
            if (e != nullptr) idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
            return true;
        };
        if (first_open_ == taken_) return take(first_open_);
        // Large pieces first, while what waits for the writer leaves room:
        // started late, they would be the run's tail.
        while (first_open_large_ < large_jobs_.size() && !open_[large_jobs_[first_open_large_]]) ++first_open_large_;
        if (waiting_ <= MEMORY_BUDGET / 4)
            for (size_t k = first_open_large_; k < large_jobs_.size() && k < first_open_large_ + LOOKAHEAD; ++k) {
                size_t j = large_jobs_[k];
                if (open_[j] && in_flight_ + jobs_[j].io + growth(jobs_[j], e) <= MEMORY_BUDGET) return take(j);
            }
        size_t end = first_open_ + LOOKAHEAD < jobs_.size() ? first_open_ + LOOKAHEAD : jobs_.size();
        for (size_t j = first_open_; j < end; ++j)
            if (open_[j] && in_flight_ + jobs_[j].io + growth(jobs_[j], e) <= MEMORY_BUDGET) return take(j);
        if (idle_.empty()) return false;
        size_t least = 0;
        for (size_t i = 1; i < idle_.size(); ++i)
            if (idle_[i]->resident < idle_[least]->resident) least = i;
        Engine* freed = idle_[least];
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(least));
        in_flight_ -= freed->resident;
        libdeflate_free_compressor(freed->c);
        delete freed;
    }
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
        waiting_ -= r.bytes.capacity();
        ++taken_;
    }
    job_wait_.notify_all();
    return r;
}

}  // namespace pack

// Compressing files on every core. Each file is cut into pieces of a fixed
// size (a small file is one piece), and a pool of worker threads compresses
// the pieces, each on its own. The writer takes them in order; every piece
// but a file's last is made to go on into the next (deflate_join.h), so a
// file's pieces form one Deflate stream, and every piece but a file's first
// is compressed behind the 32 KiB before it, whose share of its stream is
// then dropped, so that its matches may reach back into them as into one
// stream. What a piece becomes depends on its bytes and the level alone,
// so the output is the same whatever the number of threads.
//
// Memory stays bounded: a worker takes the next piece only while the pieces
// being compressed or waiting for the writer, and the compressors kept for
// reuse, stay within a budget, so a large file is never held whole.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "member.h"

namespace pack {

// Large enough that what a piece loses at its start costs little (the
// compressor's block splits and parse restart there), small enough that a
// few large files keep several cores busy within the memory budget.
constexpr uint64_t PIECE_SIZE = 2u << 20;

struct PieceResult {
    std::vector<unsigned char> bytes;  // the piece's Deflate data, or the file itself when stored
    bool stored = false;               // a one-piece file that Deflate did not shrink
    uint32_t crc = 0;                  // CRC-32 of the bytes read
    uint64_t length = 0;               // bytes read
    bool binary = false;               // a byte that plain text does not hold was seen
    std::string error;                 // what went wrong, for the writer to report
};

class CompressionPool {
public:
    // Starts compressing the members that are files (none at level 0) with
    // `threads` workers.
    CompressionPool(const MemberList& members, int level, unsigned threads);
    ~CompressionPool();  // stops the workers
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // How many pieces member `index` was cut into (0: write it stored).
    size_t pieces(size_t index) const { return first_job_[index + 1] - first_job_[index]; }
    // The next piece of the writer's, waiting for it as needed. Pieces must
    // be taken in order, member by member.
    PieceResult take(size_t index, size_t piece);

private:
    struct Job {
        const Member* member;
        uint64_t offset;
        uint64_t length;
        bool whole;  // the file's only piece
        bool last;   // the file's last piece
        size_t io;   // the piece read and its output at most
    };
    // A compressor kept between pieces, with the memory it has touched.
    struct Engine;
    void work();
    bool pick(size_t& index, Engine*& engine, size_t& reserved);
    size_t growth(const Job& job, const Engine* engine) const;
    bool trims(const Job& job, const Engine* engine) const;
    void compress(const Job& job, PieceResult& r, Engine& engine);

    int level_;
    size_t block_ = 0;  // the memory one compressor maps
    std::vector<Job> jobs_;
    std::vector<size_t> first_job_;
    std::vector<PieceResult> results_;
    std::vector<char> ready_;
    std::vector<char> open_;  // not yet taken by a worker
    std::vector<Engine*> idle_;  // compressors no piece is using
    // The pages a new compressor's allocation leaves untouched (offset, length).
    std::vector<std::pair<size_t, size_t>> fresh_untouched_;
    std::mutex mutex_;
    std::condition_variable job_wait_, result_wait_;
    size_t first_open_ = 0;  // the first job no worker has taken
    size_t taken_ = 0;       // jobs the writer has taken
    size_t in_flight_ = 0;   // the budget's bytes in use
    size_t waiting_ = 0;     // of which results waiting for the writer
    std::vector<size_t> large_jobs_;  // the large pieces, in order
    size_t first_open_large_ = 0;     // the first of them no worker has taken
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The cores this process may run on: the default number of workers.
unsigned available_cores();

}  // namespace pack

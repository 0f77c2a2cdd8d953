// A file's data: its compressed pieces as the pool gives them, one after
// the other, or the stored form when Deflate does not make it smaller.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "member_data.h"
#include "pack_error.h"
#include "pack_limits.h"

namespace pack {

namespace {

constexpr size_t CHUNK = 256 * 1024;

class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail_errno("cannot read " + path);
    }
    ~InputFile() { close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    size_t read(unsigned char* buffer, size_t size) {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) fail_errno("cannot read " + path_);
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Bytes that do not occur in plain text (NUL and most control characters;
// tab, line ends, form feed, escape and the DOS end-of-file mark do).
bool is_binary_byte(unsigned char c) {
    return c < 7 || (c > 13 && c < 32 && c != 26 && c != 27) || c == 127;
}

void check_size(uint64_t total, const Member& m) {
    if (total > MAX_MEMBER_SIZE)
        throw PackError(m.path + ": file is too large (it grew while being read); every file must be smaller "
                                 "than 4 GiB (at most 4294967294 bytes)");
}

DataResult write_stored(OutputFile& out, const Member& m) {
    InputFile in(m.path);
    // Allocated once for the whole run: a tree of many small files must not
    // cost a large allocation per file.
    static std::vector<unsigned char> data(CHUNK);
    DataResult r;
    r.method = METHOD_STORED;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    bool binary = false;
    for (size_t n; (n = in.read(data.data(), data.size())) > 0;) {
        total += n;
        check_size(total, m);
        crc = crc32(crc, data.data(), static_cast<uInt>(n));
        for (size_t i = 0; i < n && !binary; ++i) binary = is_binary_byte(data[i]);
        out.write(data.data(), n);
    }
    r.crc = static_cast<uint32_t>(crc);
    r.compressed_size = r.uncompressed_size = static_cast<uint32_t>(total);
    r.looks_like_text = total > 0 && !binary;
    return r;
}

PieceResult checked(PieceResult r) {
    if (!r.error.empty()) throw PackError(r.error);
    return r;
}

}  // namespace

DataResult write_file_data(OutputFile& out, const Member& m, CompressionPool& pool, size_t index) {
    size_t pieces = pool.pieces(index);
    if (pieces == 0) return write_stored(out, m);
    uint64_t start = out.position();
    DataResult r;
    uint64_t total = 0, packed = 0;
    uLong crc = 0;
    bool binary = false, stored = false;
    for (size_t k = 0; k < pieces; ++k) {
        PieceResult p = checked(pool.take(index, k));
        total += p.length;
        check_size(total, m);
        crc = k == 0 ? p.crc : crc32_combine(crc, p.crc, static_cast<z_off_t>(p.length));
        binary |= p.binary;
        stored = p.stored;
        packed += p.bytes.size();
        out.write(p.bytes.data(), p.bytes.size());
    }
    r.method = stored ? METHOD_STORED : METHOD_DEFLATED;
    r.crc = static_cast<uint32_t>(crc);
    r.uncompressed_size = static_cast<uint32_t>(total);
    r.compressed_size = static_cast<uint32_t>(packed);
    r.looks_like_text = total > 0 && !binary;
    if (stored || packed < total) return r;
    // Deflate did not shrink a file of several pieces: the same bytes go in
    // stored.
    out.truncate(start);
    DataResult s = write_stored(out, m);
    if (s.crc != r.crc || s.uncompressed_size != r.uncompressed_size)
        throw PackError(m.path + ": the file changed while it was being read");
    return s;
}

}  // namespace pack

// A file's data, deflated through zlib in chunks (no file is held in
// memory), with the stored form written instead when it is not larger.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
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

// The read and compress buffers, allocated once for the whole run: a tree of
// many small files must not cost two large allocations per file.
std::vector<unsigned char>& buffer(int which) {
    static std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(CHUNK),
                                                    std::vector<unsigned char>(CHUNK)};
    return buffers[which];
}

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

struct Deflater {
    z_stream z{};
    explicit Deflater(int level) {
        if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw PackError("cannot start the compressor");
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

DataResult write_stored(OutputFile& out, const Member& m) {
    InputFile in(m.path);
    std::vector<unsigned char>& data = buffer(0);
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

DataResult write_deflated(OutputFile& out, const Member& m, int level) {
    InputFile in(m.path);
    Deflater d(level);
    std::vector<unsigned char>& input = buffer(0);
    std::vector<unsigned char>& output = buffer(1);
    DataResult r;
    r.method = METHOD_DEFLATED;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t total = 0, packed = 0;
    bool binary = false;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        size_t n = in.read(input.data(), input.size());
        if (n == 0) flush = Z_FINISH;
        total += n;
        check_size(total, m);
        crc = crc32(crc, input.data(), static_cast<uInt>(n));
        for (size_t i = 0; i < n && !binary; ++i) binary = is_binary_byte(input[i]);
        d.z.next_in = input.data();
        d.z.avail_in = static_cast<uInt>(n);
        int rc;
        do {
            d.z.next_out = output.data();
            d.z.avail_out = static_cast<uInt>(output.size());
            rc = deflate(&d.z, flush);
            if (rc == Z_STREAM_ERROR) throw PackError("the compressor failed on " + m.path);
            size_t produced = output.size() - d.z.avail_out;
            packed += produced;
            out.write(output.data(), produced);
        } while (d.z.avail_out == 0);
        if (flush == Z_FINISH && rc != Z_STREAM_END) throw PackError("the compressor failed on " + m.path);
    }
    r.crc = static_cast<uint32_t>(crc);
    r.uncompressed_size = static_cast<uint32_t>(total);
    // Compressed data larger than the file is never kept, so this fits.
    r.compressed_size = packed > MAX_MEMBER_SIZE ? 0xFFFFFFFFu : static_cast<uint32_t>(packed);
    r.looks_like_text = total > 0 && !binary;
    return r;
}

}  // namespace

DataResult write_file_data(OutputFile& out, const Member& m, int level) {
    uint64_t start = out.position();
    // Deflate cannot shrink what the scan found empty; should the file have
    // grown since, storing it is still right.
    if (level > 0 && m.size > 0) {
        DataResult r = write_deflated(out, m, level);
        if (r.compressed_size < r.uncompressed_size) return r;
        // Deflate did not shrink it: the same bytes go in stored.
        out.truncate(start);
        DataResult s = write_stored(out, m);
        if (s.crc != r.crc || s.uncompressed_size != r.uncompressed_size)
            throw PackError(m.path + ": the file changed while it was being read");
        return s;
    }
    return write_stored(out, m);
}

}  // namespace pack

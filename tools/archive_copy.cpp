// An input archive's member copied byte for byte. Its data is decompressed
// on the way (and thrown away) only to prove that it matches its recorded
// size and CRC-32 before the copy is trusted.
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

struct Inflater {
    z_stream z{};
    Inflater() {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw PackError("cannot start the decompressor");
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

[[noreturn]] void damaged(const Member& m, const std::string& what) {
    throw PackError(m.origin + ": damaged member: " + what);
}

}  // namespace

DataResult copy_archive_data(OutputFile& out, const Member& m) {
    int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_errno("cannot read " + m.path);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    if (m.method == METHOD_STORED && m.compressed_size != m.uncompressed_size)
        damaged(m, "stored with two different sizes");
    // Allocated once: an archive of many small members must not cost two
    // large allocations per member.
    static std::vector<unsigned char> input(CHUNK), output(CHUNK);
    Inflater inf;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t produced = 0;
    bool ended = m.method == METHOD_STORED;
    uint64_t left = m.compressed_size;
    uint64_t at = m.data_offset;
    while (left > 0) {
        size_t want = left < input.size() ? static_cast<size_t>(left) : input.size();
        ssize_t n = pread(fd, input.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_errno("cannot read " + m.path);
        if (n == 0) damaged(m, "data cut short");
        size_t got = static_cast<size_t>(n);
        out.write(input.data(), got);
        at += got;
        left -= got;
        if (m.method == METHOD_STORED) {
            crc = crc32(crc, input.data(), static_cast<uInt>(got));
            produced += got;
            continue;
        }
        if (ended) continue;  // bytes after the end of the stream are copied as stored
        inf.z.next_in = input.data();
        inf.z.avail_in = static_cast<uInt>(got);
        while (inf.z.avail_in > 0 && !ended) {
            inf.z.next_out = output.data();
            inf.z.avail_out = static_cast<uInt>(output.size());
            int rc = inflate(&inf.z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) damaged(m, "the compressed data is invalid");
            size_t made = output.size() - inf.z.avail_out;
            crc = crc32(crc, output.data(), static_cast<uInt>(made));
            produced += made;
            if (produced > m.uncompressed_size) damaged(m, "it holds more data than its recorded size");
            ended = rc == Z_STREAM_END;
            if (rc == Z_OK && made == 0 && inf.z.avail_in > 0) damaged(m, "the compressed data is invalid");
        }
    }
    // The decoder may still hold output for data it has taken in.
    while (!ended) {
        inf.z.next_in = nullptr;
        inf.z.avail_in = 0;
        inf.z.next_out = output.data();
        inf.z.avail_out = static_cast<uInt>(output.size());
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) damaged(m, "the compressed data is invalid");
        size_t made = output.size() - inf.z.avail_out;
        crc = crc32(crc, output.data(), static_cast<uInt>(made));
        produced += made;
        if (produced > m.uncompressed_size) damaged(m, "it holds more data than its recorded size");
        if (rc == Z_STREAM_END) break;
        if (made == 0) damaged(m, "the compressed data ends too early");
    }
    if (produced != m.uncompressed_size) damaged(m, "it holds less data than its recorded size");
    if (static_cast<uint32_t>(crc) != m.crc) damaged(m, "CRC-32 mismatch");

    DataResult r;
    r.method = m.method;
    r.crc = m.crc;
    r.compressed_size = m.compressed_size;
    r.uncompressed_size = m.uncompressed_size;
    return r;
}

}  // namespace pack

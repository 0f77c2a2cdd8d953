// Header records of version 2.0, as made on Unix where the member has a mode
// (the mode in the upper half of the external attributes, the DOS bits in
// the low byte), else as made on MS-DOS.
#include "archive_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "format/le_bytes.h"
#include "format/signatures.h"
#include "member_data.h"
#include "pack_error.h"
#include "pack_limits.h"

namespace pack {

namespace {

std::string bytes_of(const uint8_t* record, size_t length) {
    return std::string(reinterpret_cast<const char*>(record), length);
}

// The extended time stamp with the modification time alone.
std::string timestamp_extra(const Member& m) {
    if (!m.has_unix_time) return std::string();
    uint8_t x[EXTRA_BLOCK_HEADER_LENGTH + 5];
    put_u16(x + EXTRA_BLOCK_ID, EXTRA_TIMESTAMP);
    put_u16(x + EXTRA_BLOCK_SIZE, 5);
    x[EXTRA_BLOCK_HEADER_LENGTH] = TIME_MODIFIED;
    put_u32(x + EXTRA_BLOCK_HEADER_LENGTH + 1, m.unix_mtime);
    return bytes_of(x, sizeof x);
}

std::string local_header(const Member& m, const DataResult& d, const std::string& extra) {
    uint8_t h[LOCAL_HEADER_LENGTH] = {};
    put_signature(h, SIGNATURE_LOCAL);
    put_u16(h + LOCAL_VERSION_NEEDED, VERSION_DOS_20);
    put_u16(h + LOCAL_FLAGS, m.name_flags);
    put_u16(h + LOCAL_METHOD, d.method);
    put_u32(h + LOCAL_LAST_MODIFIED, m.dos_time);
    put_u32(h + LOCAL_CRC, d.crc);
    put_u32(h + LOCAL_COMPRESSED_SIZE, d.compressed_size);
    put_u32(h + LOCAL_UNCOMPRESSED_SIZE, d.uncompressed_size);
    put_u16(h + LOCAL_NAME_LENGTH, static_cast<uint32_t>(m.name.size()));
    put_u16(h + LOCAL_EXTRA_LENGTH, static_cast<uint32_t>(extra.size()));
    return bytes_of(h, sizeof h);
}

void central_header(std::string& cd, const Member& m, const DataResult& d, const std::string& extra,
                    uint64_t offset) {
    uint16_t internal = m.internal_attributes;
    if (m.source == Source::File && d.looks_like_text) internal |= INTERNAL_TEXT;
    uint8_t h[CENTRAL_HEADER_LENGTH] = {};  // no file comment, disk number 0
    put_signature(h, SIGNATURE_CENTRAL);
    put_u16(h + CENTRAL_VERSION_MADE_BY, m.unix_mode ? VERSION_UNIX_20 : VERSION_DOS_20);
    put_u16(h + CENTRAL_VERSION_NEEDED, VERSION_DOS_20);
    put_u16(h + CENTRAL_FLAGS, m.name_flags);
    put_u16(h + CENTRAL_METHOD, d.method);
    put_u32(h + CENTRAL_LAST_MODIFIED, m.dos_time);
    put_u32(h + CENTRAL_CRC, d.crc);
    put_u32(h + CENTRAL_COMPRESSED_SIZE, d.compressed_size);
    put_u32(h + CENTRAL_UNCOMPRESSED_SIZE, d.uncompressed_size);
    put_u16(h + CENTRAL_NAME_LENGTH, static_cast<uint32_t>(m.name.size()));
    put_u16(h + CENTRAL_EXTRA_LENGTH, static_cast<uint32_t>(extra.size()));
    put_u16(h + CENTRAL_INTERNAL_ATTRIBUTES, internal);
    put_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES, (m.unix_mode << 16) | m.dos_attributes);
    put_u32(h + CENTRAL_LOCAL_HEADER_OFFSET, static_cast<uint32_t>(offset));
    cd += bytes_of(h, sizeof h);
    cd += m.name;
    cd += extra;
}

}  // namespace

uint64_t ArchiveWriter::checked_offset(const std::string& what) const {
    uint64_t at = out_.position();
    if (at > MAX_OFFSET)
        throw PackError("the archive would reach 4 GiB at " + what +
                        "; the self-extractor holds offsets in 32 bits");
    return at;
}

void ArchiveWriter::write_stub(const std::string& stub_path) {
    int fd = open(stub_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_errno("cannot read the stub " + stub_path);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            fail_errno("cannot read the stub " + stub_path);
        }
        if (n == 0) break;
        out_.write(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    if (out_.position() == 0) throw PackError("the stub " + stub_path + " is empty");
}

void ArchiveWriter::add(const Member& m, size_t index) {
    uint64_t offset = checked_offset(m.name);
    std::string extra = timestamp_extra(m);
    DataResult d;
    if (m.source == Source::ArchiveData) {
        // Sizes and CRC are known: the header goes first, the data is copied
        // (and checked) behind it.
        d.method = m.method;
        d.crc = m.crc;
        d.compressed_size = m.compressed_size;
        d.uncompressed_size = m.uncompressed_size;
        out_.write(local_header(m, d, extra) + m.name + extra);
        d = copy_archive_data(out_, m);
    } else if (m.source == Source::File) {
        // The header is written with empty fields and filled in once the
        // data has been read: no data descriptor is needed.
        out_.write(local_header(m, d, extra) + m.name + extra);
        d = write_file_data(out_, m, pool_, index);
        out_.patch(offset, local_header(m, d, extra));
    } else {
        d.method = METHOD_STORED;
        out_.write(local_header(m, d, extra) + m.name + extra);
    }
    checked_offset(m.name);
    central_header(central_, m, d, extra, offset);
    ++count_;
}

void ArchiveWriter::finish(const std::string& comment) {
    if (comment.size() > MAX_COMMENT_LENGTH) throw PackError("the archive comment is longer than 65,535 bytes");
    uint64_t cd_offset = checked_offset("the central directory");
    out_.write(central_);
    uint64_t end_offset = checked_offset("the end records");
    uint64_t cd_size = end_offset - cd_offset;
    bool zip64 = count_ > MAX_CLASSIC_ENTRIES;

    std::string e;
    if (zip64) {
        uint8_t zip64_end[ZIP64_END_LENGTH] = {};  // this disk and the directory's: 0
        put_signature(zip64_end, SIGNATURE_ZIP64_END);
        // The length of what follows the length field itself.
        put_u64(zip64_end + ZIP64_END_REST_LENGTH, ZIP64_END_LENGTH - (ZIP64_END_REST_LENGTH + 8));
        put_u16(zip64_end + ZIP64_END_VERSION_MADE_BY, VERSION_ZIP64);
        put_u16(zip64_end + ZIP64_END_VERSION_NEEDED, VERSION_ZIP64);
        put_u64(zip64_end + ZIP64_END_ENTRIES_THIS_DISK, count_);
        put_u64(zip64_end + ZIP64_END_TOTAL_ENTRIES, count_);
        put_u64(zip64_end + ZIP64_END_DIRECTORY_SIZE, cd_size);
        put_u64(zip64_end + ZIP64_END_DIRECTORY_OFFSET, cd_offset);
        e += bytes_of(zip64_end, sizeof zip64_end);
        uint8_t locator[ZIP64_LOCATOR_LENGTH] = {};  // the Zip64 end record on disk 0
        put_signature(locator, SIGNATURE_ZIP64_LOCATOR);
        put_u64(locator + ZIP64_LOCATOR_END_OFFSET, end_offset);
        put_u32(locator + ZIP64_LOCATOR_TOTAL_DISKS, 1);
        e += bytes_of(locator, sizeof locator);
    }
    uint32_t entries = zip64 ? 0xFFFF : static_cast<uint32_t>(count_);
    // An archive without members records its empty directory at offset 0,
    // as one with nothing in front of it would: readers take that as an
    // empty archive instead of looking for a directory behind the stub.
    if (count_ == 0) cd_offset = 0;
    uint8_t end[END_RECORD_LENGTH] = {};  // this disk and the directory's: 0
    put_signature(end, SIGNATURE_END);
    put_u16(end + END_ENTRIES_THIS_DISK, entries);
    put_u16(end + END_TOTAL_ENTRIES, entries);
    put_u32(end + END_DIRECTORY_SIZE, static_cast<uint32_t>(cd_size));
    put_u32(end + END_DIRECTORY_OFFSET, static_cast<uint32_t>(cd_offset));
    put_u16(end + END_COMMENT_LENGTH, static_cast<uint32_t>(comment.size()));
    e += bytes_of(end, sizeof end);
    e += comment;
    out_.write(e);
    if (out_.position() > 0xFFFFFFFFu)
        throw PackError("the archive would reach 4 GiB; the self-extractor holds offsets in 32 bits");
}

}  // namespace pack

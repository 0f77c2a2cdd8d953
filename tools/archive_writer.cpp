// Header records as made on MS-DOS with version 2.0: that is what the stub
// reads best (no name translation, the attribute byte taken as it is).
#include "archive_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "le_bytes.h"
#include "member_data.h"
#include "pack_error.h"
#include "zip_format.h"

namespace pack {

namespace {

std::string timestamp_extra(const Member& m) {
    std::string x;
    if (!m.has_unix_time) return x;
    put16(x, EXTRA_TIMESTAMP);
    put16(x, 5);
    x.push_back(static_cast<char>(TIMESTAMP_MODIFIED));
    put32(x, m.unix_mtime);
    return x;
}

std::string local_header(const Member& m, const DataResult& d, const std::string& extra) {
    std::string h;
    put32(h, SIG_LOCAL);
    put16(h, VERSION_DOS_20);
    put16(h, m.name_flags);
    put16(h, d.method);
    put32(h, m.dos_time);
    put32(h, d.crc);
    put32(h, d.compressed_size);
    put32(h, d.uncompressed_size);
    put16(h, static_cast<uint32_t>(m.name.size()));
    put16(h, static_cast<uint32_t>(extra.size()));
    return h;
}

void central_header(std::string& cd, const Member& m, const DataResult& d, const std::string& extra,
                    uint64_t offset) {
    uint16_t internal = m.internal_attributes;
    if (m.source == Source::File && d.looks_like_text) internal |= INTERNAL_TEXT;
    put32(cd, SIG_CENTRAL);
    put16(cd, VERSION_DOS_20);  // made by: version 2.0, host 0 (MS-DOS)
    put16(cd, VERSION_DOS_20);
    put16(cd, m.name_flags);
    put16(cd, d.method);
    put32(cd, m.dos_time);
    put32(cd, d.crc);
    put32(cd, d.compressed_size);
    put32(cd, d.uncompressed_size);
    put16(cd, static_cast<uint32_t>(m.name.size()));
    put16(cd, static_cast<uint32_t>(extra.size()));
    put16(cd, 0);  // file comment
    put16(cd, 0);  // disk number start
    put16(cd, internal);
    put32(cd, m.dos_attributes);
    put32(cd, static_cast<uint32_t>(offset));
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

void ArchiveWriter::add(const Member& m) {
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
        d = write_file_data(out_, m, level_);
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
        put32(e, SIG_ZIP64_END);
        put64(e, ZIP64_END_SIZE - 12);  // the rest of the record
        put16(e, VERSION_ZIP64);
        put16(e, VERSION_ZIP64);
        put32(e, 0);  // this disk
        put32(e, 0);  // disk of the central directory
        put64(e, count_);
        put64(e, count_);
        put64(e, cd_size);
        put64(e, cd_offset);
        put32(e, SIG_ZIP64_LOCATOR);
        put32(e, 0);  // disk of the Zip64 end record
        put64(e, end_offset);
        put32(e, 1);  // total disks
    }
    uint32_t entries = zip64 ? 0xFFFF : static_cast<uint32_t>(count_);
    put32(e, SIG_END);
    put16(e, 0);
    put16(e, 0);
    put16(e, entries);
    put16(e, entries);
    put32(e, static_cast<uint32_t>(cd_size));
    put32(e, static_cast<uint32_t>(cd_offset));
    put16(e, static_cast<uint32_t>(comment.size()));
    e += comment;
    out_.write(e);
    if (out_.position() > 0xFFFFFFFFu)
        throw PackError("the archive would reach 4 GiB; the self-extractor holds offsets in 32 bits");
}

}  // namespace pack

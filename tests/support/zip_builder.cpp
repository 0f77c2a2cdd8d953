// The test archive writer: lays out local headers and data, the central
// directory, the optional Zip64 end record and locator and the classic end
// record, then applies the overrides and patches that damage them.
#include "zip_builder.h"

#include <stdio.h>
#include <sys/stat.h>
#include <zlib.h>

#include <stdexcept>

namespace zipb {

namespace {

// put32 writes the low byte first, so 0x04034B50 lands in the archive as 50 4B 03 04, the familiar
// "PK" followed by 3 and 4.
const uint32_t SIG_LOCAL = 0x04034B50, SIG_CENTRAL = 0x02014B50, SIG_END = 0x06054B50,
               SIG_ZIP64_END = 0x06064B50, SIG_ZIP64_LOCATOR = 0x07064B50, SIG_DESCRIPTOR = 0x08074B50;

// An override is taken as it is, with no check against the real data, which is how inconsistent
// headers are made. A computed value is cast to the override's type.
template <class T, class U>
T pick(const std::optional<T>& o, U computed) {
    return o ? *o : (T)computed;
}

// Offsets count from the start of the record. Patches run in order, so where two overlap the later
// one wins.
void apply_patches(std::string& out, size_t record, const std::vector<Patch>& patches) {
    for (const Patch& p : patches) patch(out, record + p.at, p.bytes);
}

// Clamps instead of wrapping: a size of 0x100000001 becomes 0xFFFFFFFF, not 1.
uint32_t narrow(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v; }

}  // namespace

// Packs the date into the high half and the time into the low half. 2024-03-15 12:30:10 gives date
// 0x586F (44, 3, 15) and time 0x63C5 (12, 30, 5), so 0x586F63C5. Seconds are halved, so 10 and 11
// give the same value.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = (uint32_t)(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = (uint32_t)((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

std::string deflate_raw(const std::string& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits make zlib emit raw deflate data with no zlib header or checksum, the
    // form a zip member holds.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    // The buffer is sized from deflateBound, so one Z_FINISH call should complete the stream;
    // anything but Z_STREAM_END is an error. deflateEnd comes before that test so that the throw
    // doesn't leak zlib's state.
    int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

uint32_t crc32_of(const std::string& data) {
    return (uint32_t)crc32(0L, (const Bytef*)data.data(), (uInt)data.size());
}

// Low byte first, whatever the host's byte order; bits above the low 16 are dropped.
void put16(std::string& s, uint32_t v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v) {
    put32(s, (uint32_t)v);
    put32(s, (uint32_t)(v >> 32));
}

// `size` changes only the recorded length. The data is appended whole, so a test can make a block
// that claims more or less than it holds.
std::string extra_block(uint16_t id, const std::string& data, std::optional<uint16_t> size) {
    std::string s;
    put16(s, id);
    put16(s, size ? *size : (uint16_t)data.size());
    return s + data;
}

// The flags byte isn't checked against the number of times, so the two may disagree. One time
// makes 5 bytes of data and a block of 9.
std::string extra_timestamp(uint8_t flags, const std::vector<uint32_t>& times) {
    std::string d(1, (char)flags);
    for (uint32_t t : times) put32(d, t);
    return extra_block(0x5455, d);
}

std::string extra_unix1(uint32_t atime, uint32_t mtime, const std::string& rest, uint16_t id) {
    std::string d;
    put32(d, atime);
    put32(d, mtime);
    return extra_block(id, d + rest);
}

// The fields have no tags of their own: a reader knows them by their order, and an absent one
// takes no space. Two sizes make a 20-byte block with its header, two sizes and an offset 28.
std::string extra_zip64(std::optional<uint64_t> uncompressed, std::optional<uint64_t> compressed,
                        std::optional<uint64_t> offset, std::optional<uint32_t> disk) {
    std::string d;
    if (uncompressed) put64(d, *uncompressed);
    if (compressed) put64(d, *compressed);
    if (offset) put64(d, *offset);
    if (disk) put32(d, *disk);
    return extra_block(0x0001, d);
}

Member stored(const std::string& name, const std::string& data) {
    Member m;
    m.name = name;
    m.data = data;
    m.version_needed = 10;
    return m;
}

Member deflated(const std::string& name, const std::string& data, int level, int strategy) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = 8;
    m.level = level;
    m.strategy = strategy;
    return m;
}

Member directory(const std::string& name) {
    Member m;
    // The empty test must come first, as back() needs a character; an empty name becomes "/". The
    // final slash is also what makes build_string set the directory attribute.
    m.name = name.empty() || name.back() != '/' ? name + "/" : name;
    m.version_needed = 10;
    return m;
}

// Appends the parts in file order, because each later one records positions and sizes of earlier
// ones. Overrides change the written fields only; the layout and the computed values still follow
// the real bytes. `where` may be null; its positions count from the start of the returned string,
// prefix included.
std::string build_string(const Archive& a, Layout* where) {
    Layout lay;
    std::string out = a.prefix;
    const size_t base = a.prefix.size();
    lay.archive_start = base;
    // Turns a position in the string into the offset written in the archive. With a 100-byte
    // prefix, position 150 is recorded as 50 when offset_base is 0, and as 150 when it is 100.
    auto recorded = [&](size_t pos) -> uint64_t { return (uint64_t)((int64_t)(pos - base) + a.offset_base); };

    struct Done {
        std::string packed;
        uint32_t crc;
        uint16_t flags;
        uint32_t external;
        size_t local_at;
    };
    std::vector<Done> done;

    // Local headers and data.
    for (const Member& m : a.members) {
        Done d;
        d.crc = crc32_of(m.data);
        // Raw bytes replace the packed data only: the checksum and uncompressed size still come
        // from m.data, so they needn't match.
        if (m.raw)
            d.packed = *m.raw;
        else if (m.method == 8)
            d.packed = deflate_raw(m.data, m.level, m.strategy);
        else
            d.packed = m.data;
        // Bit 3 tells a reader that the checksum and sizes follow the data.
        d.flags = (uint16_t)(m.flags | (m.data_descriptor ? 0x0008 : 0));
        // 0x10 is the MS-DOS directory attribute.
        d.external = m.external_attributes | (!m.name.empty() && m.name.back() == '/' ? 0x10 : 0);
        d.local_at = out.size();
        lay.local_header.push_back(out.size());
        // Without its local header the member still gets its data and a recorded offset, so a
        // central entry then points straight at the data.
        if (!m.omit_local) {
            std::string extra = m.local_extra;
            if (m.zip64) extra = extra_zip64(m.data.size(), d.packed.size()) + extra;
            const HeaderOverrides& o = m.local;
            uint32_t crc = m.data_descriptor ? 0 : d.crc;
            // Zip64 is tested first: its all-ones marker sends the reader to the extra field, even
            // when a descriptor follows.
            uint32_t csize = m.zip64 ? 0xFFFFFFFFu : m.data_descriptor ? 0 : narrow(d.packed.size());
            uint32_t usize = m.zip64 ? 0xFFFFFFFFu : m.data_descriptor ? 0 : narrow(m.data.size());
            std::string h;
            put32(h, pick(o.signature, SIG_LOCAL));
            put16(h, pick(o.version_needed, m.version_needed));
            put16(h, pick(o.flags, d.flags));
            put16(h, pick(o.method, m.method));
            put32(h, pick(o.last_modified, m.dos_time));
            put32(h, pick(o.crc, crc));
            put32(h, pick(o.compressed_size, csize));
            put32(h, pick(o.uncompressed_size, usize));
            const std::string& name = m.local_name ? *m.local_name : m.name;
            put16(h, pick(o.name_length, name.size()));
            put16(h, pick(o.extra_length, extra.size()));
            size_t at = out.size();
            out += h + name + extra;
            // Applied before the data is appended, so a patch running past the header lengthens it
            // and moves the data position recorded next.
            apply_patches(out, at, m.local_patches);
        }
        lay.data.push_back(out.size());
        out += d.packed;
        if (m.data_descriptor) {
            std::string dd;
            if (m.descriptor_signature) put32(dd, SIG_DESCRIPTOR);
            put32(dd, d.crc);
            // The descriptor's sizes are 8 bytes wide for a Zip64 member and 4 otherwise.
            if (m.zip64) {
                put64(dd, d.packed.size());
                put64(dd, m.data.size());
            } else {
                put32(dd, narrow(d.packed.size()));
                put32(dd, narrow(m.data.size()));
            }
            out += dd;
        }
        out += m.after_data;
        done.push_back(d);
    }

    // Central directory.
    lay.central_dir = out.size();
    size_t entries = 0;
    for (size_t i = 0; i < a.members.size(); ++i) {
        const Member& m = a.members[i];
        const Done& d = done[i];
        if (m.omit_central) {
            // A placeholder, so that central_header keeps the same indices as the members.
            lay.central_header.push_back(0);
            continue;
        }
        ++entries;
        std::string extra = m.central_extra;
        // Unlike the local block this one also carries the offset, since the header's offset field
        // below holds only the marker.
        if (m.zip64) extra = extra_zip64(m.data.size(), d.packed.size(), recorded(d.local_at)) + extra;
        const HeaderOverrides& o = m.central;
        std::string h;
        put32(h, pick(o.signature, SIG_CENTRAL));
        // The host goes in the high byte: version 20 with host 3 gives 0x0314.
        put16(h, pick(o.version_made_by, (uint16_t)(m.version_made | (m.host << 8))));
        put16(h, pick(o.version_needed, m.version_needed));
        put16(h, pick(o.flags, d.flags));
        put16(h, pick(o.method, m.method));
        put32(h, pick(o.last_modified, m.dos_time));
        put32(h, pick(o.crc, d.crc));
        put32(h, pick(o.compressed_size, m.zip64 ? 0xFFFFFFFFu : narrow(d.packed.size())));
        put32(h, pick(o.uncompressed_size, m.zip64 ? 0xFFFFFFFFu : narrow(m.data.size())));
        put16(h, pick(o.name_length, m.name.size()));
        put16(h, pick(o.extra_length, extra.size()));
        put16(h, pick(o.file_comment_length, m.file_comment.size()));
        put16(h, pick(o.disk_number_start, m.disk_number_start));
        put16(h, pick(o.internal_attributes, m.internal_attributes));
        put32(h, pick(o.external_attributes, d.external));
        put32(h, pick(o.local_header_offset, m.zip64 ? 0xFFFFFFFFu : narrow(recorded(d.local_at))));
        size_t at = out.size();
        lay.central_header.push_back(at);
        out += h + m.name + extra + m.file_comment;
        apply_patches(out, at, m.central_patches);
    }
    // Measured before the gap is added, so the recorded size covers the headers alone.
    lay.central_dir_size = out.size() - lay.central_dir;
    out += a.gap;

    const uint64_t dir_offset = recorded(lay.central_dir);
    const uint64_t dir_size = lay.central_dir_size;

    // Zip64 end record and locator.
    if (a.zip64_end) {
        const Zip64Overrides& z = a.z64;
        lay.zip64_end = out.size();
        std::string r;
        put32(r, pick(z.signature, SIG_ZIP64_END));
        // The record's size field leaves out the signature and itself: 56 fixed bytes less 12 is
        // 44. The extensible data counts; the bytes between record and locator don't.
        put64(r, pick(z.record_size, 44 + z.extensible.size()));
        put16(r, 45);
        put16(r, 45);
        put32(r, pick(z.this_disk, 0));
        put32(r, pick(z.central_dir_disk, 0));
        put64(r, pick(z.entries_this_disk, entries));
        put64(r, pick(z.total_entries, entries));
        put64(r, pick(z.central_dir_size, dir_size));
        put64(r, pick(z.central_dir_offset, dir_offset));
        out += r + z.extensible + z.between_record_and_locator;
        lay.zip64_locator = out.size();
        std::string l;
        put32(l, pick(z.locator_signature, SIG_ZIP64_LOCATOR));
        put32(l, pick(z.locator_disk, 0));
        put64(l, pick(z.locator_offset, recorded(lay.zip64_end)));
        put32(l, pick(z.total_disks, 1));
        out += l;
    }

    // Classic end record.
    const EndOverrides& e = a.end;
    // All-ones fields send a reader to the Zip64 record, so saturate_end has no effect unless that
    // record is written.
    const bool sat = a.zip64_end && a.saturate_end;
    lay.end_record = out.size();
    std::string r;
    put32(r, pick(e.signature, SIG_END));
    put16(r, pick(e.this_disk_number, 0));
    put16(r, pick(e.central_dir_disk, 0));
    // A count too large for 16 bits is clamped, so 70000 entries are recorded as 65535.
    put16(r, pick(e.entries_this_disk, sat ? 0xFFFF : entries > 0xFFFF ? 0xFFFF : entries));
    put16(r, pick(e.total_entries, sat ? 0xFFFF : entries > 0xFFFF ? 0xFFFF : entries));
    put32(r, pick(e.central_dir_size, sat ? 0xFFFFFFFFu : narrow(dir_size)));
    put32(r, pick(e.central_dir_offset, sat ? 0xFFFFFFFFu : narrow(dir_offset)));
    put16(r, pick(e.comment_length, a.comment.size()));
    out += r;
    // Runs before the comment is added, so a patch past the 22 fixed bytes lengthens the record
    // instead of overwriting the comment. The trailer isn't counted in comment_length.
    apply_patches(out, lay.end_record, a.end_patches);
    out += a.comment + a.trailer;

    if (where) *where = lay;
    return out;
}

std::vector<uint8_t> build(const Archive& a, Layout* where) {
    std::string s = build_string(a, where);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Overwrites in place, growing the string with zeros when needed: 4 bytes at 12 in a 10-byte
// string give 16 bytes, with 10 and 11 zero.
void patch(std::string& bytes, size_t at, const std::string& with) {
    if (at + with.size() > bytes.size()) bytes.resize(at + with.size(), '\0');
    bytes.replace(at, with.size(), with);
}

void patch16(std::string& bytes, size_t at, uint16_t v) {
    std::string s;
    put16(s, v);
    patch(bytes, at, s);
}

void patch32(std::string& bytes, size_t at, uint32_t v) {
    std::string s;
    put32(s, v);
    patch(bytes, at, s);
}

// A length beyond the end returns the whole string.
std::string truncated(const std::string& bytes, size_t length) {
    return bytes.substr(0, length < bytes.size() ? length : bytes.size());
}

bool write_file(const std::string& path, const std::string& bytes, bool executable) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; it can also report an error
    // from flushing buffered bytes.
    ok = fclose(f) == 0 && ok;
    if (ok && executable) ok = chmod(path.c_str(), 0755) == 0;
    return ok;
}

// A xorshift generator: the same seed gives the same bytes, so tests repeat exactly. The seed must
// not be 0, which would stay 0 and yield only zero bytes.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (char)(x >> 24);
    }
    return s;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

}  // namespace zipb

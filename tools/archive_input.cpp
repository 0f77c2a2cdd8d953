// The input archive's end records, central directory and local headers,
// each field checked against the file's real size before it is used.
#include "archive_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "format/le_bytes.h"
#include "format/signatures.h"
#include "local_time.h"
#include "member_names.h"
#include "pack_error.h"
#include "pack_limits.h"

namespace pack {

namespace {

// The end record is followed only by a comment whose length is held in 16 bits, so its start can
// lie no farther from the end of a well-formed file than this. With the standard 22-byte record
// that is 65,557 bytes.
constexpr uint64_t MAX_COMMENT_SEARCH = END_RECORD_LENGTH + 0xFFFF;

// Owns the descriptor for as long as the listing runs; copying is deleted because two owners would
// close the same descriptor. The size is taken once on opening, and the range checks below are
// made against that value. Reads use pread, so there is no file position to share and the order of
// calls does not matter.
class InputArchive {
public:
    explicit InputArchive(const std::string& path) : path_(path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail_errno("cannot read " + path);
        struct stat st {};
        if (fstat(fd_, &st) != 0) fail_errno("cannot read " + path);
        size_ = static_cast<uint64_t>(st.st_size);
    }
    ~InputArchive() { close(fd_); }
    InputArchive(const InputArchive&) = delete;
    InputArchive& operator=(const InputArchive&) = delete;

    uint64_t size() const { return size_; }

    // Exactly `length` bytes at `offset`, or a "damaged" error.
    std::vector<unsigned char> read(uint64_t offset, uint64_t length, const char* what) const {
        // Written as a subtraction because offset and length come from the file and their 64-bit
        // sum could wrap. With a size of 100, offset 90 and length 20, 20 > 10 is refused. The
        // test comes before the allocation, so a false length cannot ask for a huge buffer.
        if (offset > size_ || length > size_ - offset) corrupt(std::string(what) + " lies past the end of the file");
        std::vector<unsigned char> bytes(static_cast<size_t>(length));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_errno("cannot read " + path_);
            // Reached when the file has shrunk since its size was taken; without this the loop
            // would never end.
            if (n == 0) corrupt(std::string(what) + " lies past the end of the file");
            done += static_cast<size_t>(n);
        }
        return bytes;
    }

    // An offset outside the file answers false instead of throwing, so callers can probe a
    // doubtful offset and then try another place.
    bool has_signature_at(uint64_t offset, int kind) const {
        if (offset > size_ || size_ - offset < SIGNATURE_LENGTH) return false;
        return has_signature(read(offset, SIGNATURE_LENGTH, "a record").data(), kind);
    }

    [[noreturn]] void corrupt(const std::string& what) const {
        throw PackError(path_ + ": not a usable ZIP archive: " + what);
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The directory as the end records describe it, from the classic record or, where there is one,
// the Zip64 record. The offset is the recorded one, not yet corrected for bytes in front of the
// archive.
struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t end_position = 0;  // where the record that follows the directory stands
};

// Searches backwards, so the record nearest the end of the file wins over the same signature met
// earlier, for instance inside stored data.
uint64_t find_end_record(const InputArchive& a) {
    if (a.size() < END_RECORD_LENGTH) a.corrupt("end-of-central-directory record not found");
    uint64_t span = a.size() < MAX_COMMENT_SEARCH ? a.size() : MAX_COMMENT_SEARCH;
    uint64_t base = a.size() - span;
    std::vector<unsigned char> tail = a.read(base, span, "the end record");
    // The decrement in the condition makes the first tested position span - END_RECORD_LENGTH, the
    // last where a whole record fits, and still tests 0 without the unsigned index wrapping. With
    // a span of 100 and a 22-byte record, i runs from 78 down to 0.
    for (uint64_t i = span - END_RECORD_LENGTH + 1; i-- > 0;) {
        const unsigned char* p = tail.data() + i;
        // The recorded comment must fit in what is left of the file, which rejects many chance
        // matches. It need not reach the end exactly, so stray bytes after the comment are
        // accepted.
        if (has_signature(p, SIGNATURE_END) && i + END_RECORD_LENGTH + get_u16(p + END_COMMENT_LENGTH) <= span)
            return base + i;
    }
    a.corrupt("end-of-central-directory record not found");
}

// Reads the classic record first, then lets a Zip64 record replace all of its values, since the
// classic fields may hold only all-ones markers.
Directory read_end_records(const InputArchive& a) {
    uint64_t at = find_end_record(a);
    std::vector<unsigned char> record = a.read(at, END_RECORD_LENGTH, "the end record");
    const unsigned char* e = record.data();
    Directory d;
    d.entries = get_u16(e + END_TOTAL_ENTRIES);
    d.size = get_u32(e + END_DIRECTORY_SIZE);
    d.offset = get_u32(e + END_DIRECTORY_OFFSET);
    d.end_position = at;
    // Only noted here and acted on at the end, because a Zip64 record gives its own answer.
    bool multi_disk = get_u16(e + END_THIS_DISK) != 0 || get_u16(e + END_DIRECTORY_DISK) != 0 ||
                      get_u16(e + END_ENTRIES_THIS_DISK) != d.entries;

    if (at >= ZIP64_LOCATOR_LENGTH && a.has_signature_at(at - ZIP64_LOCATOR_LENGTH, SIGNATURE_ZIP64_LOCATOR)) {
        uint64_t locator = at - ZIP64_LOCATOR_LENGTH;
        std::vector<unsigned char> located = a.read(locator, ZIP64_LOCATOR_LENGTH, "the Zip64 locator");
        const unsigned char* l = located.data();
        if (get_u32(l + ZIP64_LOCATOR_END_DISK) != 0 || get_u32(l + ZIP64_LOCATOR_TOTAL_DISKS) > 1)
            a.corrupt("the archive spans several disks");
        // The record's recorded offset misses any bytes in front of the
        // archive; it normally stands right before the locator.
        uint64_t z = get_u64(l + ZIP64_LOCATOR_END_OFFSET);
        // A recorded offset that points past the file simply fails this probe. With 1,000 bytes in
        // front of the archive, a record noted at 5000 really stands at 6000, and the place just
        // before the locator finds it, provided the record has its basic length.
        if (!a.has_signature_at(z, SIGNATURE_ZIP64_END)) {
            if (locator < ZIP64_END_LENGTH || !a.has_signature_at(locator - ZIP64_END_LENGTH, SIGNATURE_ZIP64_END))
                a.corrupt("Zip64 end record not found");
            z = locator - ZIP64_END_LENGTH;
        }
        std::vector<unsigned char> zip64_record = a.read(z, ZIP64_END_LENGTH, "the Zip64 end record");
        const unsigned char* r = zip64_record.data();
        multi_disk = get_u32(r + ZIP64_END_THIS_DISK) != 0 || get_u32(r + ZIP64_END_DIRECTORY_DISK) != 0 ||
                     get_u64(r + ZIP64_END_ENTRIES_THIS_DISK) != get_u64(r + ZIP64_END_TOTAL_ENTRIES);
        d.entries = get_u64(r + ZIP64_END_TOTAL_ENTRIES);
        d.size = get_u64(r + ZIP64_END_DIRECTORY_SIZE);
        d.offset = get_u64(r + ZIP64_END_DIRECTORY_OFFSET);
        // In a Zip64 archive the directory is followed by this record, not by the classic one, and
        // the shift of the offsets is worked out from here.
        d.end_position = z;
    }
    if (multi_disk) a.corrupt("the archive spans several disks");
    return d;
}

// The Zip64 block of a central header replaces the fields that hold their
// all-ones value, in the fixed order of the format.
void apply_zip64(const unsigned char* extra, size_t length, uint64_t& usize, uint64_t& csize, uint64_t& offset) {
    size_t i = 0;
    while (i + EXTRA_BLOCK_HEADER_LENGTH <= length) {
        uint32_t id = get_u16(extra + i + EXTRA_BLOCK_ID);
        size_t n = get_u16(extra + i + EXTRA_BLOCK_SIZE);
        // A block that claims more than the remaining bytes ends the walk and leaves the fields as
        // they were. This check also keeps i from passing length, so the subtraction cannot wrap.
        if (n > length - i - EXTRA_BLOCK_HEADER_LENGTH) return;
        if (id == EXTRA_ZIP64) {
            const unsigned char* p = extra + i + EXTRA_BLOCK_HEADER_LENGTH;
            size_t left = n;
            for (uint64_t* field : {&usize, &csize, &offset}) {
                // Only a field holding all ones has a value in the block, so the others must not
                // use up 8 bytes. With usize and offset all ones and csize 500, the first 8 bytes
                // go to usize and the next 8 to offset.
                if (*field != 0xFFFFFFFFu) continue;
                if (left < 8) return;
                *field = get_u64(p);
                p += 8;
                left -= 8;
            }
            return;
        }
        i += EXTRA_BLOCK_HEADER_LENGTH + n;
    }
}

// The modification time of an extended time-stamp block, else of a Unix
// block of the older forms.
bool unix_time_in(const unsigned char* extra, size_t length, uint32_t& mtime) {
    // An older block is only remembered while the walk goes on, because an extended time stamp
    // further along takes precedence. Of several older blocks the first counts, and mtime is left
    // untouched when nothing is found.
    bool found_old = false;
    uint32_t old_time = 0;
    size_t i = 0;
    while (i + EXTRA_BLOCK_HEADER_LENGTH <= length) {
        uint32_t id = get_u16(extra + i + EXTRA_BLOCK_ID);
        size_t n = get_u16(extra + i + EXTRA_BLOCK_SIZE);
        // Leaves the loop instead of returning, so an older time found before the damaged block is
        // still used.
        if (n > length - i - EXTRA_BLOCK_HEADER_LENGTH) break;
        const unsigned char* p = extra + i + EXTRA_BLOCK_HEADER_LENGTH;
        // Five bytes are the flags and one 32-bit time; the modification time comes first when its
        // flag is set.
        if (id == EXTRA_TIMESTAMP && n >= 5 && (p[0] & TIME_MODIFIED)) {
            mtime = get_u32(p + 1);
            return true;
        }
        // The older forms hold the access time first, so the modification time is at byte 4 and
        // needs at least 8 bytes.
        if ((id == EXTRA_UNIX_FIRST || id == EXTRA_PKWARE_UNIX) && n >= 8 && !found_old) {
            found_old = true;
            old_time = get_u32(p + 4);
        }
        i += EXTRA_BLOCK_HEADER_LENGTH + n;
    }
    if (found_old) mtime = old_time;
    return found_old;
}

uint8_t dos_attributes_of(uint32_t made_by, uint32_t external, bool is_dir) {
    uint8_t host = static_cast<uint8_t>(made_by >> 8);
    uint32_t mode = external >> 16;
    // A Unix host with no mode recorded falls through to the DOS bits. With external 0x81240000
    // the mode is 0100444: the owner's write bit is missing, so a file becomes archive plus
    // read-only.
    if ((host == HOST_UNIX || host == HOST_OSX) && mode != 0) {
        uint8_t ro = (mode & 0200) == 0 ? DOS_READ_ONLY : 0;
        return static_cast<uint8_t>((is_dir ? DOS_DIRECTORY : DOS_ARCHIVE) | ro);
    }
    // The directory bit is dropped here and set from is_dir alone, so the attributes cannot
    // contradict the name's trailing slash.
    uint8_t kept = static_cast<uint8_t>(external & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE));
    return static_cast<uint8_t>(kept | (is_dir ? DOS_DIRECTORY : 0));
}

// The mode of a member made on Unix (or macOS), kept as it is so that the
// copy is restored as the original would be; 0 for other hosts.
uint32_t unix_mode_of(uint32_t made_by, uint32_t external) {
    uint8_t host = static_cast<uint8_t>(made_by >> 8);
    return host == HOST_UNIX || host == HOST_OSX ? external >> 16 : 0;
}

std::string size_text(uint64_t v) { return std::to_string(v); }

}  // namespace

// Members are appended as they are accepted, so those before a bad entry stay in the list when
// this throws.
void read_archive_input(const std::string& path, MemberList& members) {
    InputArchive a(path);
    Directory d = read_end_records(a);

    // Bytes in front of the archive (a self-extractor's code) shift every
    // recorded offset; when the directory is not where that shift puts it,
    // the offsets already count from the start of the file.
    if (d.offset > d.end_position || d.size > d.end_position - d.offset)
        a.corrupt("the central directory's size and offset do not fit the file");
    // With the directory ending at 10500, a recorded offset of 8000 and a size of 500, the prefix
    // is 2000 and the directory is looked for at 10000. The check above keeps the subtraction from
    // wrapping.
    uint64_t prefix = d.end_position - d.offset - d.size;
    if (d.entries > 0 && !a.has_signature_at(d.offset + prefix, SIGNATURE_CENTRAL)) {
        if (prefix == 0 || !a.has_signature_at(d.offset, SIGNATURE_CENTRAL)) a.corrupt("central directory not found");
        prefix = 0;
    }
    // Dividing avoids the overflow that multiplying a 64-bit count could give. With 46-byte
    // headers, a 460-byte directory can hold at most 10 entries.
    if (d.entries > d.size / CENTRAL_HEADER_LENGTH) a.corrupt("more entries recorded than the directory can hold");
    std::vector<unsigned char> cd = a.read(d.offset + prefix, d.size, "the central directory");

    size_t at = 0;
    for (uint64_t k = 0; k < d.entries; ++k) {
        if (cd.size() - at < CENTRAL_HEADER_LENGTH || !has_signature(cd.data() + at, SIGNATURE_CENTRAL))
            a.corrupt("central header " + size_text(k + 1) + " is damaged");
        const unsigned char* h = cd.data() + at;
        size_t name_len = get_u16(h + CENTRAL_NAME_LENGTH), extra_len = get_u16(h + CENTRAL_EXTRA_LENGTH),
               comment_len = get_u16(h + CENTRAL_COMMENT_LENGTH);
        // Together with the step at the end of the loop this keeps at within the directory, which
        // the subtraction in the next round's check relies on.
        if (cd.size() - at - CENTRAL_HEADER_LENGTH < name_len + extra_len + comment_len)
            a.corrupt("central header " + size_text(k + 1) + " runs past the directory");
        std::string name(reinterpret_cast<const char*>(h + CENTRAL_HEADER_LENGTH), name_len);
        const unsigned char* extra = h + CENTRAL_HEADER_LENGTH + name_len;
        std::string origin = path + ": " + name;

        uint32_t made_by = get_u16(h + CENTRAL_VERSION_MADE_BY);
        uint16_t flags = static_cast<uint16_t>(get_u16(h + CENTRAL_FLAGS));
        uint16_t method = static_cast<uint16_t>(get_u16(h + CENTRAL_METHOD));
        uint64_t usize = get_u32(h + CENTRAL_UNCOMPRESSED_SIZE), csize = get_u32(h + CENTRAL_COMPRESSED_SIZE),
                 offset = get_u32(h + CENTRAL_LOCAL_HEADER_OFFSET);
        // Must come before the size limits and the use of the offset, as the 32-bit fields may
        // still be markers.
        apply_zip64(extra, extra_len, usize, csize, offset);
        bool is_dir = !name.empty() && name.back() == '/';

        if (flags & FLAG_ENCRYPTED) throw PackError(origin + ": encrypted; the self-extractor cannot extract it");
        if (usize > MAX_MEMBER_SIZE || csize > MAX_MEMBER_SIZE)
            throw PackError(origin + ": member is too large; the self-extractor holds sizes in 32 bits, so every "
                                     "member must be smaller than 4 GiB");
        // An empty directory entry may name any method, since its data is never copied and the
        // writer records it as stored.
        if (method != METHOD_STORED && method != METHOD_DEFLATED && !(is_dir && usize == 0))
            throw PackError(origin + ": compression method " + std::to_string(method) +
                            "; the self-extractor takes only stored (0) and Deflate (8)");
        if (is_dir && usize != 0) a.corrupt(name + ": a directory entry with data");

        Member m;
        m.name = name;
        m.origin = origin;
        // The writer puts these flags into new headers as they are, so the rest are dropped; a
        // data descriptor flag, for one, would announce a record that is not copied.
        m.name_flags = static_cast<uint16_t>(flags & FLAG_UTF8_NAME);
        m.dos_time = get_u32(h + CENTRAL_LAST_MODIFIED);
        m.dos_attributes = dos_attributes_of(made_by, get_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES), is_dir);
        m.unix_mode = unix_mode_of(made_by, get_u32(h + CENTRAL_EXTERNAL_ATTRIBUTES));
        m.internal_attributes = static_cast<uint16_t>(get_u16(h + CENTRAL_INTERNAL_ATTRIBUTES) & INTERNAL_TEXT);
        check_member_name(m.name, m.origin);
        uint32_t central_time = 0;
        bool central_has_time = unix_time_in(extra, extra_len, central_time);

        if (is_dir) {
            m.source = Source::Directory;
            m.has_unix_time = central_has_time;
            m.unix_mtime = central_time;
        } else {
            m.source = Source::ArchiveData;
            m.path = path;
            m.method = method;
            m.crc = get_u32(h + CENTRAL_CRC);
            m.compressed_size = static_cast<uint32_t>(csize);
            m.uncompressed_size = static_cast<uint32_t>(usize);
            uint64_t local = offset + prefix;
            if (!a.has_signature_at(local, SIGNATURE_LOCAL)) a.corrupt(name + ": local header not found");
            std::vector<unsigned char> lh = a.read(local, LOCAL_HEADER_LENGTH, "a local header");
            // The local name and extra lengths are read anew because the extra field often differs
            // from the central one, and the data starts right after both. A 30-byte header at 2000
            // with an 8-byte name and 28 extra bytes puts the data at 2066.
            uint64_t local_name = get_u16(lh.data() + LOCAL_NAME_LENGTH),
                     local_extra = get_u16(lh.data() + LOCAL_EXTRA_LENGTH);
            std::vector<unsigned char> lx =
                a.read(local + LOCAL_HEADER_LENGTH + local_name, local_extra, "a local extra field");
            m.data_offset = local + LOCAL_HEADER_LENGTH + local_name + local_extra;
            if (m.data_offset > a.size() || csize > a.size() - m.data_offset)
                a.corrupt(name + ": data runs past the end of the file");
            uint32_t local_time = 0;
            // The local header's time is preferred, with the central one as the fallback;
            // directories use the central one alone.
            if (unix_time_in(lx.data(), lx.size(), local_time)) {
                m.has_unix_time = true;
                m.unix_mtime = local_time;
            } else {
                m.has_unix_time = central_has_time;
                m.unix_mtime = central_time;
            }
        }
        // Without a Unix time of its own, the member's DOS time read as
        // local time is the moment it stands for.
        if (!m.has_unix_time) m.has_unix_time = unix_from_dos_time(m.dos_time, m.unix_mtime);
        members.push_back(m);
        at += CENTRAL_HEADER_LENGTH + name_len + extra_len + comment_len;
    }
}

}  // namespace pack

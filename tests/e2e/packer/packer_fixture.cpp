// Helpers for the packer's tests.
#include "packer_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/zip_builder.h"

namespace packtest {

namespace {

// Little-endian, as ZIP records are. The casts keep a byte such as 0xE9 from being sign-extended
// and filling the upper bits. The caller must have checked that at + 1 lies inside the string.
uint32_t u16(const std::string& s, size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (u16(s, at + 2) << 16); }
// The upper half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t u64(const std::string& s, size_t at) { return u32(s, at) | (static_cast<uint64_t>(u32(s, at + 4)) << 32); }

}  // namespace

std::string packer_path() {
#ifdef WEXOR_PACKER_PATH
    return WEXOR_PACKER_PATH;
#else
    // The packer is looked for in the stub's own folder: "/b/wexorsfx" gives "/b/wexorpack".
    std::string stub = WEXOR_STUB_PATH;
    return stub.substr(0, stub.rfind('/')) + "/wexorpack";
#endif
}

// run_stub starts whatever program the options name, here the packer with two minutes to finish.
RunResult run_packer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    RunOptions o;
    o.program = packer_path();
    o.args = args;
    o.env_set = env;
    o.timeout_ms = 120000;
    return run_stub(o);
}

RunResult run_packer_in(const std::string& cwd, const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::map<std::string, std::string>& env) {
    RunOptions o;
    o.program = packer_path();
    o.args = args;
    o.env_set = env;
    o.cwd = cwd;
    o.stdin_bytes = stdin_bytes;
    o.timeout_ms = 120000;
    return run_stub(o);
}

std::vector<std::string> member_names(const std::string& packed_path) {
    Packed p = read_packed(read_file(packed_path));
    if (!p.ok) return {"error: " + p.error};
    std::vector<std::string> names;
    for (const Entry& e : p.entries) names.push_back(e.name);
    return names;
}

RunResult run_python(const std::string& script, const std::vector<std::string>& args) {
    RunOptions o;
    // env finds python3 through PATH and exits with 127 when there is none, which callers use to
    // skip a test.
    o.program = "/usr/bin/env";
    o.args = {"python3", "-c", script};
    // Behind "-c script", so the script sees the first of these as sys.argv[1].
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.timeout_ms = 120000;
    return run_stub(o);
}

void set_mtime(const std::string& path, time_t mtime) {
    // Access time and modification time both get the whole second, with no nanoseconds.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void make_file(const std::string& path, const std::string& bytes, int mode, time_t mtime) {
    write_file(path, bytes, 0644);
    // Only after the bytes are written, so that a mode such as 0444 cannot hinder the writing; the
    // time comes last because writing would change it.
    chmod(path.c_str(), static_cast<mode_t>(mode));
    if (mtime != 0) set_mtime(path, mtime);
}

void make_dir(const std::string& path, int mode, time_t mtime) {
    mkdir(path.c_str(), static_cast<mode_t>(mode));
    // mkdir's mode is cut by the umask (0755 under 077 becomes 0700), chmod's is not.
    chmod(path.c_str(), static_cast<mode_t>(mode));
    if (mtime != 0) set_mtime(path, mtime);
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

time_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Unlike mktime, timegm ignores TZ, so the expected times are the same on every machine.
    return timegm(&t);
}

// The product wraps at 32 bits. The multiplier is odd, so different seeds stay different, and seed
// 0 still gives 1.
std::string random_bytes(size_t n, uint32_t seed) { return zipb::noise(n, seed * 2654435761u + 1); }

std::vector<TreeItem> sample_tree() {
    const time_t when = utc(2021, 3, 4, 5, 6, 7);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text that Deflate shrinks\n";
    // A folder must stand before the folders inside it, because build_tree makes them in this
    // order. The last item's length is given explicitly since its first byte is a NUL.
    std::vector<TreeItem> t = {
        {"docs/", "", 0755, when},
        {"docs/guide.txt", text, 0644, when},
        {"docs/read only.txt", "do not change me\n", 0444, when},
        {"docs/deeper/", "", 0755, when},
        {"docs/deeper/deepest/", "", 0755, when},
        {"docs/deeper/deepest/leaf.txt", "at the bottom\n", 0644, when},
        {"empty folder/", "", 0755, when},
        {"empty.txt", "", 0644, when},
        {"big.bin", random_bytes(5 * 1000 * 1000, 7), 0644, when},
        {"caf\xc3\xa9 na\xc3\xafve.txt", "utf-8 name\n", 0644, when},
        {"latin1 \xe9t\xe9.dat", std::string("\x00\x01\x02\xff", 4), 0644, when},
    };
    return t;
}

void build_tree(const std::string& root, const std::vector<TreeItem>& items) {
    // Folders first (their times are set last, since adding files changes them).
    make_dir(root);
    for (const TreeItem& i : items)
        if (!i.name.empty() && i.name.back() == '/') make_dir(root + "/" + i.name, i.mode);
    for (const TreeItem& i : items)
        if (i.name.empty() || i.name.back() != '/') make_file(root + "/" + i.name, i.bytes, i.mode, i.mtime);
    // Setting a folder's time leaves its parent's alone, so the order within this pass does not
    // matter.
    for (const TreeItem& i : items)
        if (!i.name.empty() && i.name.back() == '/' && i.mtime != 0) set_mtime(root + "/" + i.name, i.mtime);
}

Packed read_packed(const std::string& b) {
    Packed p;
    // The result keeps the fields read so far, with ok still false.
    auto fail = [&](const std::string& why) {
        p.error = why;
        return p;
    };
    if (b.size() < 22) return fail("shorter than an end record");
    size_t e = std::string::npos;
    // Backwards from the last place where an end record fits: with 100 bytes, i starts at 79 and
    // the body first sees 78. The search ends where even the longest comment, 65535 bytes, would
    // not reach the end of the file.
    for (size_t i = b.size() - 22 + 1; i-- > 0 && b.size() - i <= 22 + 65535;)
        if (u32(b, i) == 0x06054B50 && i + 22 + u16(b, i + 20) == b.size()) {
            e = i;
            break;
        }
    if (e == std::string::npos) return fail("no end record at the end of the file");
    p.end_offset = e;
    if (u16(b, e + 4) != 0 || u16(b, e + 6) != 0 || u16(b, e + 8) != u16(b, e + 10)) return fail("disk fields");
    p.entries_field = u16(b, e + 10);
    p.cd_size = u32(b, e + 12);
    p.cd_offset = u32(b, e + 16);
    p.comment = b.substr(e + 22);
    // The classic values hold unless a Zip64 locator, 20 bytes right before the end record,
    // replaces them below.
    uint64_t entries = p.entries_field, cd_offset = p.cd_offset, cd_size = p.cd_size, cd_end = e;
    if (e >= 20 && u32(b, e - 20) == 0x07064B50) {
        p.zip64 = true;
        p.locator_record_offset = u64(b, e - 20 + 8);
        p.locator_disks = u32(b, e - 20 + 16);
        uint64_t z = p.locator_record_offset;
        if (z + 56 > b.size() || u32(b, z) != 0x06064B50) return fail("Zip64 end record not where the locator says");
        p.zip64_end_offset = z;
        p.zip64_entries = u64(b, z + 32);
        p.zip64_cd_size = u64(b, z + 40);
        p.zip64_cd_offset = u64(b, z + 48);
        entries = p.zip64_entries;
        cd_offset = p.zip64_cd_offset;
        cd_size = p.zip64_cd_size;
        cd_end = z;
    }
    // This catches offsets not counted from the start of the file: behind a 1000-byte stub,
    // unadjusted ones would make the sum 1000 too small.
    if (cd_offset + cd_size != cd_end) return fail("the central directory does not end where the end records start");
    size_t at = cd_offset;
    for (uint64_t k = 0; k < entries; ++k) {
        if (at + 46 > cd_end || u32(b, at) != 0x02014B50) return fail("central header " + std::to_string(k));
        Entry en;
        en.made_by = u16(b, at + 4);
        en.needed = u16(b, at + 6);
        en.flags = u16(b, at + 8);
        en.method = u16(b, at + 10);
        en.dos_time = u32(b, at + 12);
        en.crc = u32(b, at + 16);
        en.csize = u32(b, at + 20);
        en.usize = u32(b, at + 24);
        size_t n = u16(b, at + 28), x = u16(b, at + 30), c = u16(b, at + 32);
        en.internal = u16(b, at + 36);
        en.external = u32(b, at + 38);
        en.offset = u32(b, at + 42);
        if (at + 46 + n + x + c > cd_end) return fail("central header " + std::to_string(k) + " too long");
        en.name = b.substr(at + 46, n);
        en.central_extra = b.substr(at + 46 + n, x);
        // A member "docs/" with a 9-byte extra field and no comment takes 46 + 5 + 9 = 60 bytes.
        at += 46 + n + x + c;
        size_t l = en.offset;
        if (l + 30 > b.size() || u32(b, l) != 0x04034B50) return fail("no local header at the offset of " + en.name);
        en.local_needed = u16(b, l + 4);
        en.local_flags = u16(b, l + 6);
        en.local_method = u16(b, l + 8);
        en.local_dos_time = u32(b, l + 10);
        en.local_crc = u32(b, l + 14);
        en.local_csize = u32(b, l + 18);
        en.local_usize = u32(b, l + 22);
        // The local header has its own lengths, and its extra field may differ from the central
        // one, so the data's start is reckoned from these.
        size_t ln = u16(b, l + 26), lx = u16(b, l + 28);
        if (l + 30 + ln + lx + en.csize > b.size()) return fail("local data of " + en.name + " runs past the end");
        en.local_name = b.substr(l + 30, ln);
        en.local_extra = b.substr(l + 30 + ln, lx);
        // The bytes as packed, not inflated; they equal the file's own only for method 0.
        en.data = b.substr(l + 30 + ln + lx, en.csize);
        p.entries.push_back(en);
    }
    // An entry count that is too low shows here, one that is too high at the signature check in
    // the loop.
    if (at != cd_end) return fail("bytes left over in the central directory");
    p.ok = true;
    return p;
}

// Walks the blocks, each a 2-byte id, a 2-byte length and its data. The outputs are set only when
// it returns true.
bool timestamp_block(const std::string& extra, uint8_t& flags, uint32_t& mtime, size_t& data_size) {
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        uint32_t id = u16(extra, i);
        size_t n = u16(extra, i + 2);
        if (i + 4 + n > extra.size()) return false;
        // Five bytes are the flags and one 4-byte time; a shorter block is skipped like one with
        // another id.
        if (id == 0x5455 && n >= 5) {
            flags = static_cast<uint8_t>(extra[i + 4]);
            mtime = u32(extra, i + 5);
            data_size = n;
            return true;
        }
        i += 4 + n;
    }
    return false;
}

}  // namespace packtest

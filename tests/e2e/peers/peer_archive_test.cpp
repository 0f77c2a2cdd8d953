// The archives of other ZIP implementations' test suites (read from
// ../shared/peer-archives, never copied here), each appended to the stub as
// a self-extracting file, tested (-t) and extracted into a directory of its
// own. What the stub must do with each is in the table below; where an
// independent reader saw the archive differently (expected.json), the
// table follows this program's own rules and says why.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/run_stub.h"

namespace {

// --- a small JSON reader, enough for expected.json -------------------------

struct Json {
    enum Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;
    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
};

struct JsonReader {
    const std::string& s;
    size_t at = 0;
    bool failed = false;
    void space() {
        while (at < s.size() && strchr(" \t\r\n", s[at])) ++at;
    }
    bool take(char c) {
        space();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | cp >> 6), out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | cp >> 12), out += (char)(0x80 | ((cp >> 6) & 0x3F)), out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | cp >> 18), out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F)), out += (char)(0x80 | (cp & 0x3F));
        }
    }
    std::string string() {
        std::string out;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[at++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    uint32_t cp = (uint32_t)strtoul(s.substr(at, 4).c_str(), nullptr, 16);
                    at += 4;
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(at, 2, "\\u") == 0) {
                        uint32_t low = (uint32_t)strtoul(s.substr(at + 2, 4).c_str(), nullptr, 16);
                        at += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: out += e;
            }
        }
        ++at;
        return out;
    }
    Json value() {
        Json v;
        space();
        if (at >= s.size()) return failed = true, v;
        char c = s[at];
        if (c == '{') {
            ++at;
            v.type = Json::OBJECT;
            if (take('}')) return v;
            do {
                if (!take('"')) return failed = true, v;
                std::string key = string();
                if (!take(':')) return failed = true, v;
                v.fields[key] = value();
            } while (take(','));
            if (!take('}')) failed = true;
        } else if (c == '[') {
            ++at;
            v.type = Json::ARRAY;
            if (take(']')) return v;
            do v.items.push_back(value());
            while (take(','));
            if (!take(']')) failed = true;
        } else if (c == '"') {
            ++at;
            v.type = Json::STRING;
            v.text = string();
        } else if (!s.compare(at, 4, "true") || !s.compare(at, 5, "false")) {
            v.type = Json::BOOL;
            v.boolean = s[at] == 't';
            at += v.boolean ? 4 : 5;
        } else if (!s.compare(at, 4, "null")) {
            at += 4;
        } else {
            v.type = Json::NUMBER;
            char* end = nullptr;
            v.number = strtod(s.c_str() + at, &end);
            at = (size_t)(end - s.c_str());
        }
        return v;
    }
};

// --- SHA-256, to compare member data with the reader's digests --------------

std::string sha256(const std::string& data) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    uint64_t bits = (uint64_t)data.size() * 8;
    m += (char)0x80;
    while (m.size() % 64 != 56) m += (char)0;
    for (int i = 7; i >= 0; --i) m += (char)(bits >> (8 * i));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const unsigned char* p = (const unsigned char*)m.data() + chunk + 4 * i;
            w[i] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    char out[65];
    for (int i = 0; i < 8; ++i) snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
}

// --- what the stub must do with each archive --------------------------------

struct Expected {
    const char* file;
    int test_status;     // exit status of -t
    int extract_status;  // exit status of an extraction with -o
    const char* says;    // text the -t run must show (empty: nothing in particular)
    // Members the reader read whole but this program does not test OK.
    int reader_ok_not_ok;
    // Members refused with a "skipping:" line, where that is not the number
    // of unsupported members the reader listed (-1: it is).
    int skipped = -1;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.file; }

// The statuses follow the rules of this program; comments say where an
// independent reader sees the archive otherwise.
const Expected kExpected[] = {
    // Stray bytes after a member's data: members are found through the
    // central directory and their data is cut at its compressed size, so the
    // bytes are never looked at (two other readers complain).
    {"cc-bytes-after-data.zip", 0, 0, "", 0},
    {"cc-bzip2-member.zip", 81, 81, "   skipping: lots-of-as              need PK compat. v4.6 (can do v2.0)\n", 0},
    // Version needed 2.1 is refused before the method is looked at.
    {"cc-deflate64.zip", 81, 81, "need PK compat. v2.1 (can do v2.0)", 0},
    {"cc-freebsd-made.zip", 0, 0, "No errors detected in compressed data of", 0},
    {"cc-fuzz-546.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    {"cc-implode.zip", 81, 81, "   skipping: HEADER.TXT              unsupported compression method 6\n", 0},
    {"cc-invalid.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    // A 65,535-byte name is cut to 511 characters with a warning; extracted,
    // the cut name is still longer than a Linux file name may be, so the file
    // cannot be created.
    {"cc-long-name.zip", 1, 50, "warning:  filename too long--truncating.\n", 0},
    {"cc-mixed-stored-deflated.zip", 0, 0, "", 0},
    // The directory and the second member stand 16 bytes later than recorded
    // (a data descriptor the records leave out); the compensation measured
    // from the end record takes those 16 bytes in, so the first member, whose
    // offset is right, is looked for 16 bytes too far and given up once the
    // re-compensation fails too; the second is found by switching the
    // compensation back on.
    {"cc-stored-descriptor.zip", 2, 2, "  (attempting to re-compensate)\n", 0},
    {"cc-two-deflated.zip", 0, 0, "", 0},
    {"cc-two-stored.zip", 0, 0, "", 0},
    {"cc-utf8-names-7z.zip", 0, 0, "", 0},
    {"cc-xz-member.zip", 81, 81, "unsupported compression method 95\n", 0},
    {"cc-zstd-mixed.zip", 81, 81, "5 files skipped because of unsupported compression or encoding.\n", 0},
    {"go-bad-base-offset.zip", 3, 3, "error:  expected central file header signature not found (file #2).\n", 0},
    // The comment runs past the end of the file: a warning, then the members.
    {"go-comment-truncated.zip", 1, 1, "\ncaution:  zipfile comment truncated\n", 0},
    {"go-crc32-not-streamed.zip", 0, 0, "", 0},
    {"go-descriptor-nosig.zip", 0, 0, "", 0},
    {"go-descriptor-sig.zip", 0, 0, "", 0},
    // Junk in front with unadjusted offsets is what a self-extractor is: the
    // junk is compensated like a program in front.
    {"go-prepended-junk.zip", 0, 0, "", 0},
    {"go-readme-deflate.zip", 0, 0, "", 0},
    {"go-subdir.zip", 0, 0, "", 0},
    {"go-symlink.zip", 0, 0, "", 0},
    {"go-trailing-junk.zip", 0, 0, "", 0},
    {"go-two-members.zip", 0, 0, "", 0},
    {"go-unix-made.zip", 0, 0, "", 0},
    {"go-zip64-small.zip", 81, 81, "need PK compat. v4.5 (can do v2.0)", 0},
    {"la-bzip2-hang.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    {"la-comment-stored.zip", 0, 0, "This is a sample file for issue 271.", 0},
    {"la-compat-deflate.zip", 0, 0, "", 0},
    {"la-encrypted-partially.zip", 81, 81, "need PK compat. v5.1 (can do v2.0)", 0},
    {"la-mac-metadata.zip", 0, 0, "", 0},
    {"la-malformed-1.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    {"la-nested.zip", 0, 0, "", 0},
    {"la-padded-1.zip", 0, 0, "", 0},
    // Stored data longer than its uncompressed size: the compressed size is
    // taken, with a warning, and the CRC over it is right; the reader that
    // read 10 bytes saw a bad CRC.
    {"la-stored-exceeds-declared.zip", 1, 1, "first:  ucsize 10 <> csize 20 for STORED entry\n", 0},
    {"la-symlink-method-200.zip", 81, 81, "unsupported compression method 200\n", 0},
    // The local headers hold placeholders ("xx") for the names; the central
    // names are the members' names, and the members test and extract under
    // them (see CentralNamesOverLocalPlaceholders below).
    {"la-utf8-paths.zip", 0, 0, "", 0},
    {"la-zip64-bad-classic-eocd.zip", 81, 81, "need PK compat. v4.5 (can do v2.0)", 0},
    {"la-zip64a.zip", 81, 81, "need PK compat. v4.5 (can do v2.0)", 0},
    {"lz-bzip2-member.zip", 81, 81, "unsupported compression method 12\n", 0},
    // Only the central header's CRC is wrong: the data is checked against the
    // local header's CRC, which is right (the readers compare with the
    // central one).
    {"lz-central-crc-wrong.zip", 0, 0, "", 0},
    // A name of control characters only maps to nothing when extracted.
    {"lz-cp437-names.zip", 0, 2, "", 0},
    {"lz-data-corrupt.zip", 2, 2, " bad CRC 71beeff9  (should be e8b7be43)\n", 0},
    {"lz-deflated-4mb-zeros.zip", 0, 0, "", 0},
    {"lz-duplicate-names.zip", 0, 0, "", 0},
    {"lz-empty-archive.zip", 1, 1, "]:  zipfile is empty\n", 0},
    {"lz-encrypted-aes128.zip", 81, 81, "unsupported compression method 99\n", 0},
    {"lz-encrypted-empty-member.zip", 81, 81, "encrypted (not supported)\n", 0},
    // The end record claims one entry more than the directory holds: the
    // walk reports it, and the member before is still tested.
    {"lz-entry-count-high.zip", 3, 3, "error:  expected central file header signature not found (file #2).\n", 0},
    // The damaged end-record signature is not found (a streaming reader does
    // not need it).
    {"lz-eocd-magic-bad.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    {"lz-gap-before-local.zip", 0, 0, "", 0},
    {"lz-junk-at-start.zip", 0, 0, "", 0},
    // Only the local header's CRC is wrong: it is the one the data is checked
    // against, so the member has a bad CRC (the reader that compares with the
    // central header saw none).
    {"lz-local-crc-wrong.zip", 2, 2, " bad CRC e8b7be43  (should be f8b7be43)\n", 1},
    {"lz-local-magic-bad.zip", 3, 3, "bad zipfile offset (local header sig)", 0},
    {"lz-long-comment.zip", 0, 0, "", 0},
    {"lz-mixed-crc-errors.zip", 2, 2, "\n  error:  invalid compressed data to inflate\n", 0},
    // Disk numbers are not looked at: the member of this piece is there.
    {"lz-multidisk-part.zip", 0, 0, "", 0},
    {"lz-not-an-archive.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    // Cut short before its end record: nothing to find (a streaming reader
    // does not need the end record).
    {"lz-truncated.zip", 2, 2, "  End-of-central-directory signature not found.\n", 0},
    // The highest end record in the file wins: the one of the archive in the
    // comment.
    {"lz-zip-in-comment.zip", 0, 0, "", 0},
    // The classic end record (no entries, a directory of 46 bytes at 52)
    // disagrees with the Zip64 one (one entry, 47 bytes at 53), so the Zip64
    // record is ignored, and no directory stands at the classic offset, with
    // or without compensation.
    {"lz-zip64-eocd-inconsistent.zip", 3, 3, "start of central directory not found;\n  zipfile corrupt.\n", 0, 0},
    {"lz-zip64-in-comment.zip", 81, 81, "need PK compat. v4.5 (can do v2.0)", 0},
    {"lz-zstd-member.zip", 81, 81, "need PK compat. v6.3 (can do v2.0)", 0},
    {"rs-aes-encrypted.zip", 81, 81, "4 files skipped because of unsupported compression or encoding.\n", 0},
    {"rs-bad-entry-count.zip", 3, 3, "attempt to seek before beginning of zipfile\n", 0},
    {"rs-data-descriptor.zip", 0, 0, "", 0},
    {"rs-deflate64-bad.zip", 81, 81, "unsupported compression method 9\n", 0},
    // The encryption flag is set: the member is refused whatever its data.
    {"rs-encryption-flag-plain.zip", 81, 81, "   skipping: plaintext.txt           encrypted (not supported)\n", 0},
    {"rs-fuzz-000502.zip", 3, 3, "start of central directory not found;\n  zipfile corrupt.\n", 0},
    // One central header is read (and refused) before the directory breaks
    // off; the reader lists nothing.
    {"rs-fuzz-000663.zip", 3, 3, "error:  expected central file header signature not found (file #1).\n", 0, 1},
    {"rs-fuzz-000809.zip", 3, 3, "]:  NULL central directory offset\n", 0},
    {"rs-invalid-offset.zip", 3, 3, "start of central directory not found;\n  zipfile corrupt.\n", 0},
    {"rs-misaligned-comment.zip", 1, 1, "]:  zipfile is empty\n", 0},
    {"rs-non-utf8-names.zip", 0, 0, "", 0},
    {"rs-reduce.zip", 81, 81, "unsupported compression method 5\n", 0},
    {"rs-shrink.zip", 81, 81, "unsupported compression method 1\n", 0},
    {"rs-windows-7z.zip", 0, 0, "", 0},
    {"rs-zip64-demo.zip", 81, 81, "need PK compat. v4.5 (can do v2.0)", 0},
};

// WEXOR_PEER_ARCHIVES points elsewhere; by default they sit beside the
// project's folder.
std::string peer_dir() {
    if (const char* dir = getenv("WEXOR_PEER_ARCHIVES"))
        if (*dir) return dir;
    return std::string(WEXOR_SOURCE_DIR) + "/../shared/peer-archives";
}

const Json& expectations() {
    static const std::unique_ptr<Json> all = [] {
        std::string text = read_file(peer_dir() + "/expected.json");
        JsonReader r{text};
        auto j = std::make_unique<Json>(r.value());
        if (r.failed) j->type = Json::NUL;
        return j;
    }();
    return *all;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// A member the reader read whole and that this program can handle: stored
// or Deflate, not encrypted, version needed at most 2.0.
bool reader_ok_and_supported(const Json& m) {
    double method = m["method"].number;
    return m["sha256"].type == Json::STRING && (method == 0 || method == 8) && !m["encrypted"].boolean &&
           m["version_needed"].number <= 20;
}

// A name that extracts under itself and can be given as a pattern.
bool plain_name(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.back() == '/' || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (!isalnum(c) && !strchr("._-/", c)) return false;
    return true;
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

const Json* entry_for(const std::string& file) {
    for (const Json& e : expectations().items)
        if (e["file"].text == file) return &e;
    return nullptr;
}

class PeerArchive : public testing::TestWithParam<Expected> {};

}  // namespace

TEST(PeerArchives, EveryArchiveOfTheManifestIsInTheTable) {
    if (expectations().type != Json::ARRAY) GTEST_SKIP() << "no peer archives at " << peer_dir();
    std::set<std::string> tabled;
    for (const Expected& e : kExpected) tabled.insert(e.file);
    for (const Json& e : expectations().items) EXPECT_TRUE(tabled.count(e["file"].text)) << e["file"].text;
    EXPECT_EQ(tabled.size(), expectations().items.size());
}

TEST_P(PeerArchive, TestsAndExtractsAsItsRulesSay) {
    const Expected& x = GetParam();
    if (expectations().type != Json::ARRAY) GTEST_SKIP() << "no peer archives at " << peer_dir();
    const Json* entry = entry_for(x.file);
    ASSERT_NE(entry, nullptr) << x.file << " is not in expected.json";
    const std::string archive = read_file(peer_dir() + "/" + x.file);
    ASSERT_FALSE(archive.empty());

    TempDir dir;
    const std::string sfx = write_sfx(dir.path(), "peer.sfx", archive);
    ASSERT_FALSE(sfx.empty());
    const std::string sentinel = dir / "sentinel";
    ASSERT_TRUE(write_file(sentinel, "untouched"));

    // Testing.
    RunOptions t;
    t.program = sfx;
    t.args = {"-t"};
    t.cwd = dir.path();
    RunResult tested = run_stub(t);
    const std::string shown = tested.out + tested.err;
    ASSERT_TRUE(tested.started);
    EXPECT_FALSE(tested.timed_out);
    EXPECT_EQ(tested.term_signal, 0);
    EXPECT_EQ(tested.exit_status, x.test_status) << shown;
    if (*x.says) {
        EXPECT_NE(shown.find(x.says), std::string::npos) << "missing: " << x.says << "\n" << shown;
    }

    // Members the reader read whole and that are of a supported kind test OK,
    // but for those the table names; the others are skipped with their reason.
    size_t supported = 0, skipped = 0;
    for (const Json& m : (*entry)["members"].items) {
        if (reader_ok_and_supported(m)) ++supported;
        bool unsupported = m["encrypted"].boolean || m["version_needed"].number > 20 ||
                           (m["method"].number != 0 && m["method"].number != 8);
        if (unsupported) ++skipped;
    }
    EXPECT_GE(count_of(tested.out, " OK\n") + (size_t)x.reader_ok_not_ok, supported) << shown;
    EXPECT_EQ(count_of(shown, "   skipping: "), x.skipped >= 0 ? (size_t)x.skipped : skipped) << shown;

    // Extraction into a directory of its own: nothing appears, changes or
    // disappears beside it.
    const std::string into = dir / "x";
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    RunOptions e;
    e.program = sfx;
    e.args = {"-o"};
    e.cwd = into;
    RunResult extracted = run_stub(e);
    ASSERT_TRUE(extracted.started);
    EXPECT_FALSE(extracted.timed_out);
    EXPECT_EQ(extracted.term_signal, 0);
    EXPECT_EQ(extracted.exit_status, x.extract_status) << extracted.out << extracted.err;
    std::set<std::string> beside;
    for (const std::string& n : entries_of(dir.path())) beside.insert(n);
    EXPECT_EQ(beside, (std::set<std::string>{"peer.sfx", "sentinel", "x"}));
    EXPECT_EQ(read_file(sentinel), "untouched");
    EXPECT_EQ(read_file(sfx), stub_bytes() + archive);

    // The data of every plainly named member the reader read whole: as
    // extracted, and as piped with -p.
    std::map<std::string, int> seen;
    for (const Json& m : (*entry)["members"].items) seen[m["name"].text]++;
    for (const Json& m : (*entry)["members"].items) {
        const std::string& name = m["name"].text;
        if (!reader_ok_and_supported(m) || !plain_name(name) || seen[name] != 1) continue;
        if (std::string(x.file) == "lz-zip-in-comment.zip") continue;  // another archive's member
        EXPECT_EQ(sha256(read_file(into + "/" + name)), m["sha256"].text) << name;
        RunOptions p;
        p.program = sfx;
        p.args = {"-p", name};
        p.cwd = dir.path();
        RunResult piped = run_stub(p);
        EXPECT_EQ(sha256(piped.out), m["sha256"].text) << name << "\n" << piped.err;
    }
}

// The reader's names are UTF-8; the directory holds them in code page 437,
// and a UTF-8 system takes its bytes as they are. Only the letters of the
// archive below are known here.
std::string in_code_page_437(const std::string& utf8) {
    static const struct {
        const char* utf8;
        char cp437;
    } letters[] = {{"\u00e4", '\x84'}, {"\u00e5", '\x86'}, {"\u00f6", '\x94'}};
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        if ((unsigned char)utf8[i] < 0x80) {
            out += utf8[i++];
            continue;
        }
        bool known = false;
        for (const auto& l : letters) {
            if (utf8.compare(i, strlen(l.utf8), l.utf8) == 0) {
                out += l.cp437;
                i += strlen(l.utf8);
                known = true;
                break;
            }
        }
        if (!known) {
            ADD_FAILURE() << "no code page 437 form known for the letter in " << utf8;
            return out;
        }
    }
    return out;
}

// Proper names in the central directory, placeholders in the local headers:
// every member is shown, selected and written under the name the directory
// and the reader give it.
TEST(PeerArchives, CentralNamesOverLocalPlaceholders) {
    if (expectations().type != Json::ARRAY) GTEST_SKIP() << "no peer archives at " << peer_dir();
    const Json* entry = entry_for("la-utf8-paths.zip");
    ASSERT_NE(entry, nullptr);
    const std::string archive = read_file(peer_dir() + "/la-utf8-paths.zip");
    ASSERT_FALSE(archive.empty());
    TempDir dir;
    const std::string sfx = write_sfx(dir.path(), "peer.sfx", archive);
    ASSERT_FALSE(sfx.empty());

    std::set<std::string> names;
    for (const Json& m : (*entry)["members"].items) names.insert(in_code_page_437(m["name"].text));
    ASSERT_EQ(names.size(), 4u);

    RunOptions t;
    t.program = sfx;
    t.args = {"-t"};
    RunResult tested = run_stub(t);
    EXPECT_EQ(tested.exit_status, 0) << tested.out << tested.err;
    for (const std::string& name : names) {
        char line[256];
        snprintf(line, sizeof line, "    testing: %-22s   OK\n", name.c_str());
        EXPECT_NE(tested.out.find(line), std::string::npos) << line << "\n" << tested.out;
    }
    EXPECT_EQ(tested.out.find("xx"), std::string::npos) << tested.out;

    // One of them left out by its name, the others written under theirs.
    const std::string left_out = in_code_page_437("File 3 - \u00e4.txt");
    ASSERT_EQ(names.count(left_out), 1u);
    const std::string into = dir / "x";
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    RunOptions e;
    e.program = sfx;
    e.args = {"-o", "-x", left_out};
    e.cwd = into;
    RunResult extracted = run_stub(e);
    EXPECT_EQ(extracted.exit_status, 0) << extracted.out << extracted.err;
    std::set<std::string> expected = names;
    expected.erase(left_out);
    std::set<std::string> written;
    for (const std::string& n : entries_of(into)) written.insert(n);
    EXPECT_EQ(written, expected);
    for (const Json& m : (*entry)["members"].items) {
        const std::string name = in_code_page_437(m["name"].text);
        if (name == left_out) continue;
        const std::string data = read_file(into + "/" + name);
        EXPECT_EQ(data.size(), (size_t)m["size"].number) << name;
        if (m["sha256"].type == Json::STRING) {
            EXPECT_EQ(sha256(data), m["sha256"].text) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PeerArchive, testing::ValuesIn(kExpected),
                         [](const testing::TestParamInfo<Expected>& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.size() - 4);
                             for (char& c : n)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return n;
                         });

// Writes the generated seed corpora: archives of the kinds the tests build
// (good members of every kind, and the damage the tests apply), for the
// whole-run targets, and small inputs for the other targets.
//
//   make_seeds <directory>   makes <directory>/{archive,huffman,wildcard,name_mapping}/
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "zip_builder.h"

namespace {

// Turns tables of hand-picked cases into one file per case. main pairs each subdirectory name with
// a generator; the generator composes byte strings and passes them to put, which writes the file
// and adds to the shared counter that main prints at the end. The archive cases start from builder
// descriptions, the others from raw bytes laid out as their target reads them. A subdirectory has
// to exist before its generator runs, since put only opens files.
int written = 0;

// Bytes are written by size, not up to a NUL, so binary seeds stay whole, and an existing file of
// that name is replaced. A failed open or short write ends the whole run with status 1.
void put(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        fprintf(stderr, "make_seeds: cannot write %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    fclose(f);
    ++written;
}

std::string text(size_t lines) {
    std::string s;
    for (size_t i = 0; i < lines; ++i) s += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    return s;
}

// Poorly compressible bytes that are the same for the same seed, as the state simply wraps at 32
// bits. Bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, 0);
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 16);
    }
    return s;
}

void archives(const std::string& dir) {
    using namespace zipb;
    auto emit = [&](const std::string& name, const Archive& a) { put(dir, name, build_string(a)); };

    Archive plain;
    // The damaged archives below pick members by index: 0 is the stored hello.txt, 1 the deflated
    // text.txt. Keep that order.
    plain.members = {stored("hello.txt", "Hello\n"), deflated("text.txt", text(200), 9),
                     directory("sub"), stored("sub/empty", ""), deflated("sub/noise.bin", noise(3000, 7), 1)};
    emit("plain.zip", plain);

    Archive strategies;
    for (int strategy = 0; strategy <= 4; ++strategy)
        strategies.members.push_back(deflated("s" + std::to_string(strategy), text(80), 6, strategy));
    emit("strategies.zip", strategies);

    Archive big;
    // Both members exceed deflate's 32768-byte window.
    big.members = {deflated("zeros", std::string(100000, '\0'), 9), stored("window", noise(40000, 3))};
    emit("window-sized.zip", big);

    Archive names;
    names.members = {stored("../../etc/passwd", "x"), stored("/abs/path", "y"), stored("a/./b/../c", "z"),
                     stored("con", "d"), stored("a:b*c?.txt", "e"), stored("file.txt;3", "f"),
                     stored(std::string(600, 'n'), "long"), stored("\x1b]0;t\x07", "ctl"),
                     stored("Report, final [b].txt", "g"), stored("caf\xe9", "h")};
    // Index 9 is the name with byte 0xE9. A Unix host makes the field reader translate bytes from
    // 0x80 up, which it does not do for every host.
    names.members[9].host = HOST_UNIX;
    emit("names.zip", names);

    Archive text_members;
    Member t = deflated("readme.txt", text(50));
    t.internal_attributes = 1;
    // Holds a lone CR, a CR LF pair, a lone LF and a CR as the very last byte.
    Member cr = stored("cr.txt", "a\rb\r\nc\n\r");
    cr.internal_attributes = 1;
    text_members.members = {t, cr};
    emit("text.zip", text_members);

    Archive descriptors;
    Member d1 = deflated("dd.txt", text(30));
    d1.data_descriptor = true;
    Member d2 = stored("dd-nosig", "descriptor without signature");
    d2.data_descriptor = true;
    d2.descriptor_signature = false;
    descriptors.members = {d1, d2};
    emit("descriptors.zip", descriptors);

    Archive z64;
    Member m = deflated("z64.txt", text(20));
    m.zip64 = true;
    z64.members = {m, stored("after", "x")};
    z64.zip64_end = true;
    z64.saturate_end = true;
    emit("zip64.zip", z64);

    Archive refused;
    Member enc = stored("secret", "xxxx");
    enc.flags = 1;
    Member m9 = stored("deflate64", "yyyy");
    m9.method = 9;
    Member v45 = stored("newer", "zzzz");
    v45.version_needed = 45;
    Member vms = stored("vms", "v");
    vms.version_needed = 0x0214;
    refused.members = {enc, m9, v45, vms, stored("ok", "fine")};
    emit("refused.zip", refused);

    Archive commented;
    commented.members = {stored("c", "c")};
    // Reaches each special case of the comment display: a dropped CR, an ESC shown as "^[", and a
    // Ctrl-S whose following newline is sent before the pause.
    commented.comment = "An archive comment\r\nwith \x1b escapes and a pause \x13\nend";
    emit("comment.zip", commented);

    Archive labels;
    // Eight characters, a dot and three more: with the label attribute set, the reader closes the
    // gap to MYDISK12345.
    Member label = stored("MYDISK12.345", "");
    label.external_attributes = 0x08;
    labels.members = {label, stored("x", "x")};
    emit("label.zip", labels);

    emit("empty.zip", Archive());

    // Damage the tests apply.
    Archive bad_crc = plain;
    // Both headers get the same wrong value, so they agree with each other and only the data
    // contradicts them.
    bad_crc.members[1].central.crc = 0x12345678;
    bad_crc.members[1].local.crc = 0x12345678;
    emit("bad-crc.zip", bad_crc);

    Archive bad_method = plain;
    // Only the local header changes, so it disagrees with the central one.
    bad_method.members[0].local.method = 9;
    emit("local-method.zip", bad_method);

    Archive stored_sizes = plain;
    stored_sizes.members[0].local.uncompressed_size = 999;
    emit("stored-sizes.zip", stored_sizes);

    Archive absurd = plain;
    // Just below 0xFFFFFFFF, the value that refers to a Zip64 field, so this counts as a literal
    // size.
    absurd.members[1].central.compressed_size = 0xFFFFFFF0u;
    absurd.members[1].local.compressed_size = 0xFFFFFFF0u;
    absurd.members[0].central.uncompressed_size = 0x7FFFFFFFu;
    emit("absurd-sizes.zip", absurd);

    Archive overlap = plain;
    // Starts at 1 because member 0 already lies at offset 0; afterwards all five entries share its
    // local header.
    for (size_t i = 1; i < overlap.members.size(); ++i) overlap.members[i].central.local_header_offset = 0;
    emit("overlap.zip", overlap);

    Archive adjusted = plain;
    adjusted.offset_base = 4099;  // the prefix the targets put in front
    emit("adjusted.zip", adjusted);

    Archive gap = plain;
    gap.gap = "stray bytes between the directory and the end record";
    emit("gap.zip", gap);

    Archive trailer = plain;
    // Longer than the 65535 bytes a comment can have, so the end record lies outside the range
    // where a comment could put it.
    trailer.trailer = std::string(70000, 'T');
    emit("trailer.zip", trailer);

    Archive count = plain;
    // The directory holds five entries, not nine.
    count.end.total_entries = 9;
    count.end.entries_this_disk = 9;
    emit("count-high.zip", count);

    Archive null_offset = plain;
    null_offset.end.central_dir_offset = 0;
    emit("null-offset.zip", null_offset);

    Archive bad_deflate;
    Member cut = deflated("cut", text(100));
    std::string raw = deflate_raw(text(100));
    cut.raw = raw.substr(0, raw.size() / 2);
    bad_deflate.members = {cut, stored("next", "n")};
    emit("bad-deflate.zip", bad_deflate);

    Archive z64_misplaced = z64;
    z64_misplaced.z64.locator_offset = 0;
    emit("zip64-misplaced.zip", z64_misplaced);

    std::string whole = build_string(plain);
    // An end record without comment takes 22 bytes: one byte less damages it, 30 less removes it
    // and the directory's last 8 bytes.
    for (size_t cut_at : {whole.size() - 1, whole.size() - 30, whole.size() / 2, (size_t)40})
        put(dir, "truncated-" + std::to_string(cut_at) + ".zip", truncated(whole, cut_at));
}

// Brace lists keep zero bytes that a string literal would end at.
void huffman(const std::string& dir) {
    // Kind, count, width, failing allocation, then lengths.
    std::string fixed_lit = {1, 31, 9, 0};
    // The literal/length code lengths of deflate's fixed blocks.
    for (int s = 0; s < 288; ++s) fixed_lit += (char)(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    put(dir, "fixed-lit", fixed_lit);
    std::string fixed_width = fixed_lit;
    fixed_width[0] = 3;
    fixed_width[2] = 6;  // width 7
    put(dir, "fixed-lit-7", fixed_width);
    std::string fixed_dist = {2, 31, 6, 0};
    fixed_dist += std::string(32, 5);
    put(dir, "fixed-dist", fixed_dist);
    std::string lengths_code = {0, 0, 7, 0, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 0, 0, 0, 0, 0, 0, 0};
    put(dir, "code-length-code", lengths_code);
    std::string one = {2, 0, 6, 0, 1};
    put(dir, "single-code", one);
    std::string failing = fixed_lit;
    failing[3] = 2;
    put(dir, "fixed-lit-failing", failing);
    // Three one-bit codes, where one bit has room for two.
    std::string over = {0, 0, 7, 0, 1, 1, 1};
    put(dir, "over-subscribed", over);
}

void wildcard(const std::string& dir) {
    const char* cases[][2] = {{"*.txt", "readme.txt"}, {"a?c", "abc"},     {"[a-c]*", "beta"},
                              {"[!x]*", "y"},          {"*\\*", "a*"},     {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa"},
                              {"[]]", "]"},            {"[a-c-e]", "d"},   {"sub/*", "sub/x/y"}};
    int i = 0;
    for (auto& c : cases) {
        // Flag byte, pattern, NUL, name. Odd cases are matched case-blind, so w1 is and w0 is not.
        // The NUL is added as a counted string, since appending "\0" would add nothing.
        std::string input = std::string(1, (char)(i & 1)) + c[0] + std::string(1, '\0') + c[1];
        put(dir, "w" + std::to_string(i++), input);
    }
}

void name_mapping(const std::string& dir) {
    const char* names[] = {"My Documents/Report, final [b].txt", "../../etc/passwd", "a/./x", "a//b",
                           "con",  "file.txt;3", "a:b*c?.txt", "dir/sub/", "Read.Me.Now.txt",
                           "abc .txt", "\x01\x02", "a/..", "MYDISK12345"};
    int i = 0;
    for (const char* n : names) {
        // Option bits as the target reads them: 0x01 long names, 0x40 a root set first, 0x21 long
        // names with a volume label, 0x13 long names, spaces to underscores and parent directories
        // allowed.
        for (uint8_t options : {0x00, 0x01, 0x40, 0x21, 0x13}) {
            std::string input = {(char)options, 0};
            input += n;
            input += std::string(1, '\0') + "dir/other.txt";
            put(dir, "m" + std::to_string(i++), input);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds <directory>\n");
        return 2;
    }
    std::string root = argv[1];
    // The result is ignored so that an existing directory can be reused; if it could not be made,
    // put fails on the first file. Only one level is created.
    mkdir(root.c_str(), 0755);
    struct {
        const char* name;
        void (*make)(const std::string&);
    } kinds[] = {{"archive", archives}, {"huffman", huffman}, {"wildcard", wildcard}, {"name_mapping", name_mapping}};
    for (auto& k : kinds) {
        std::string dir = root + "/" + k.name;
        mkdir(dir.c_str(), 0755);
        k.make(dir);
    }
    printf("make_seeds: %d seeds in %s\n", written, root.c_str());
    return 0;
}

// Central and local headers and the fields behind them: names (length limit,
// character set by host, case, volume labels), extra fields and skips.
#include "archive/headers.h"

#include <string.h>

#include "archive/comment_display.h"

#include "support/archive_fixture.h"

namespace {

// The tests stand the input at a chosen byte, call one of the header or field readers, and check
// its return code, the state it left in g and the input position afterwards. at_central builds a
// real archive with zipb, while at_bytes supplies bare field bytes where no header is needed.
// read_central_header fills g.central and the current entry, and read_name_field and
// read_local_header then depend on that entry. Tests that leave out the central read therefore set
// the entry's fields by hand when they matter.
class HeaderTest : public ArchiveTest {
protected:
    // Filled when an archive is built. Tests take their expected positions from it instead of
    // working out record sizes themselves.
    zipb::Layout where;
    // Builds an archive of these members and stands the input behind the
    // signature of member i's central header.
    void at_central(const std::vector<zipb::Member>& members, size_t i = 0) {
        zipb::Archive a;
        a.members = members;
        open_bytes(zipb::build_string(a, &where));
        // The + 4 steps over the signature, because read_central_header expects to start at the
        // field behind it.
        ASSERT_EQ(seek_archive(g, g, g, g.dos, (int32_t)where.central_header[i] + 4), RC_OK);
    }
    // Stands the input at the start of these bytes.
    void at_bytes(const std::string& bytes) {
        open_bytes(bytes);
        ASSERT_EQ(seek_archive(g, g, g, g.dos, 0), RC_OK);
    }
};

// Most values have bytes that differ from one another, so a swapped byte order or a neighbouring
// field read by mistake gives a visible mismatch. The sizes and offset are overrides, as the
// computed ones would be small numbers such as 3 for "xyz".
TEST_F(HeaderTest, CentralHeaderFieldsComeFromTheirPlaces) {
    zipb::Member m = zipb::stored("a", "xyz");
    m.version_made = 63;
    m.host = 3;
    m.version_needed = 0x0214;
    m.flags = 0x0801;
    m.method = 0x0063;
    m.dos_time = 0x58A1B2C3;
    m.internal_attributes = 0x0102;
    m.external_attributes = 0x81A40020;
    m.disk_number_start = 0x0304;
    m.central_extra = "EXTRA";
    m.file_comment = "COMMENT!";
    m.central.compressed_size = 0x11223344;
    m.central.uncompressed_size = 0x55667788;
    m.central.local_header_offset = 0x99AABBCC;
    // Reading the second member makes sure the fields are taken from where the input stands, not
    // from the first header.
    at_central({zipb::stored("first", "1"), m}, 1);
    ASSERT_EQ(read_central_header(g, g, g, g, g.dos, g, *g.current_entry), RC_OK);
    const CentralEntry& c = g.central;
    // Host 3 is the high byte and version 63 (0x3F) the low one. The entry holds the two halves
    // separately, as checked below.
    EXPECT_EQ(c.version_made_by, 0x033F);
    EXPECT_EQ(c.version_needed, 0x0214);
    EXPECT_EQ(c.flags, 0x0801);
    EXPECT_EQ(c.method, 0x0063);
    EXPECT_EQ(c.last_modified, 0x58A1B2C3u);
    EXPECT_EQ(c.crc, zipb::crc32_of("xyz"));
    EXPECT_EQ(c.compressed_size, 0x11223344u);
    EXPECT_EQ(c.uncompressed_size, 0x55667788u);
    EXPECT_EQ(c.name_length, 1);
    EXPECT_EQ(c.extra_length, 5);
    EXPECT_EQ(c.file_comment_length, 8);
    EXPECT_EQ(c.disk_number_start, 0x0304);
    EXPECT_EQ(c.internal_attributes, 0x0102);
    EXPECT_EQ(c.external_attributes, 0x81A40020u);
    EXPECT_EQ(c.local_header_offset, 0x99AABBCCu);
    EXPECT_EQ(g.current_entry->host_version, 63);
    EXPECT_EQ(g.current_entry->host_system, 3);
    // The fixed part is 46 bytes with the signature. The name, extra field and comment are left
    // unread for the field readers that follow.
    EXPECT_EQ(position(), (int32_t)where.central_header[1] + 46);
}

// The first three members are the input: two header fields and the -L count. The rest are the
// values expected in the entry after the read.
struct HostCase {
    uint8_t host;
    uint32_t external;
    int lowercase_names;
    int host_system, lowercase, volume_label, high_attributes;
};

TEST_F(HeaderTest, WhatTheHostAndAttributesSayAboutTheName) {
    const HostCase cases[] = {
        {0, 0x20, 0, 0, 0, 0, 0},
        {0, 0x20, 1, 0, 1, 0, 0},    // -L: FAT names are upper case by convention
        {3, 0x20, 1, 3, 0, 0, 0},    // -L leaves Unix names alone
        {3, 0x20, 2, 3, 1, 0, 0},    // -L twice: every host
        {2, 0, 1, 2, 1, 0, 0},
        {4, 0, 1, 4, 1, 0, 0},
        {9, 0, 1, 9, 1, 0, 0},
        {10, 0, 1, 10, 1, 0, 0},
        {15, 0, 1, 15, 1, 0, 0},
        {17, 0, 1, 17, 1, 0, 0},
        {11, 0, 1, 11, 0, 0, 0},
        {0, 0x08, 2, 0, 0, 1, 0},    // a label keeps its case
        {5, 0x08, 0, 5, 0, 1, 0},
        {6, 0x08, 0, 6, 0, 1, 0},
        {11, 0x08, 0, 11, 0, 1, 0},
        {3, 0x08, 2, 3, 1, 0, 0},    // Unix has no volume labels
        {3, 0x81A40000, 0, 3, 0, 0, 1},
        {0, 0x00010000, 0, 0, 0, 0, 1},
        {40, 0, 2, 31, 1, 0, 0},     // hosts above 31 count as 31
        {255, 0x08, 0, 31, 0, 0, 0},
    };
    for (const HostCase& k : cases) {
        zipb::Member m = zipb::stored("NAME", "");
        m.host = k.host;
        m.external_attributes = k.external;
        at_central({m});
        // This has to be set before the read, because read_central_header is what works out the
        // entry's lowercase flag.
        g.lowercase_names = k.lowercase_names;
        SCOPED_TRACE(testing::Message() << "host " << (int)k.host << " attributes " << std::hex << k.external);
        ASSERT_EQ(read_central_header(g, g, g, g, g.dos, g, *g.current_entry), RC_OK);
        const EntryInfo& e = *g.current_entry;
        EXPECT_EQ(e.host_system, k.host_system);
        EXPECT_EQ(e.lowercase, k.lowercase);
        // Attribute bit 0x08 makes a label for hosts 0, 5, 6 and 11 in the table, but not for 3 or
        // 255.
        EXPECT_EQ(e.volume_label, k.volume_label);
        // Set when the upper 16 bits of the external attributes are not all zero: 0x00010000 gives
        // 1, 0x20 gives 0.
        EXPECT_EQ(e.high_attributes, k.high_attributes);
        fake.close(g.archive_fd);
        // The next round opens a different archive. Marking the buffer as holding no block keeps
        // bytes of the old file from being taken for the new one's.
        g.buffer_file_offset = INPUT_NO_BLOCK;
    }
}

TEST_F(HeaderTest, HeadersCutShortAreEarlyEof) {
    zipb::Archive a;
    a.members = {zipb::stored("a", "x")};
    std::string bytes = zipb::build_string(a, &where);
    // Central: 41 of the 42 bytes behind the signature. Local: 25 of 26.
    open_bytes(zipb::truncated(bytes, where.central_header[0] + 4 + 41));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, (int32_t)where.central_header[0] + 4), RC_OK);
    EXPECT_EQ(read_central_header(g, g, g, g, g.dos, g, *g.current_entry), RC_EARLY_EOF);
    fake.close(g.archive_fd);
    g.buffer_file_offset = INPUT_NO_BLOCK;
    // The only member's local header starts at offset 0, so keeping 4 + 25 bytes leaves its fixed
    // part one byte short.
    open_bytes(zipb::truncated(bytes, 4 + 25));
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 4), RC_OK);
    EXPECT_EQ(read_local_header(g, g, g, g, g.dos, g.current_entry), RC_EARLY_EOF);
}

TEST_F(HeaderTest, LocalHeaderFieldsAndTheCompressedCount) {
    zipb::Member m = zipb::deflated("file.txt", std::string(3000, 'a'));
    m.local_extra = "LX";
    at_central({m});
    // at_central serves here to build and open the archive; the input then moves back to the local
    // header, which starts at offset 0.
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 4), RC_OK);
    ASSERT_EQ(read_local_header(g, g, g, g, g.dos, g.current_entry), RC_OK);
    const LocalEntry& l = g.local;
    EXPECT_EQ(l.version_needed, 20);
    EXPECT_EQ(l.method, 8);
    EXPECT_EQ(l.last_modified, m.dos_time);
    EXPECT_EQ(l.crc, zipb::crc32_of(m.data));
    // With one member and no descriptor, the compressed data runs right up to the central
    // directory, so the distance between the two is its size.
    EXPECT_EQ(l.compressed_size, where.central_header[0] - where.data[0]);
    EXPECT_EQ(l.uncompressed_size, 3000u);
    EXPECT_EQ(l.name_length, 8);
    EXPECT_EQ(l.extra_length, 2);
    // read_local_header also primes the count of compressed bytes still to be read.
    EXPECT_EQ(g.compressed_left, (int32_t)l.compressed_size);
}

// The local header would normally hold zeros with a descriptor. Nonzero overrides show that its
// values are ignored rather than merely replaced when they are zero.
TEST_F(HeaderTest, DataDescriptorFlagTakesCrcAndSizesFromTheCentralHeader) {
    zipb::Member m = zipb::stored("d", "data");
    m.data_descriptor = true;
    m.local.crc = 0x12345678;
    m.local.compressed_size = 999;
    m.local.uncompressed_size = 888;
    at_central({m});
    // The central header is not read in this test, so the entry is filled by hand. This CRC is not
    // the one in the archive, which proves that the result came from the entry.
    g.current_entry->crc = 0xCAFEF00D;
    g.current_entry->compressed_size = 4;
    g.current_entry->uncompressed_size = 4;
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 4), RC_OK);
    ASSERT_EQ(read_local_header(g, g, g, g, g.dos, g.current_entry), RC_OK);
    EXPECT_EQ(g.local.crc, 0xCAFEF00Du);
    EXPECT_EQ(g.local.compressed_size, 4u);
    EXPECT_EQ(g.local.uncompressed_size, 4u);
    EXPECT_EQ(g.compressed_left, 4);
}

TEST_F(HeaderTest, ALongNameIsCutTo511AndTheRestSkipped) {
    std::string name(600, 'n');
    // Cycling letters make a cut at the wrong place or a shifted copy show up in the comparison.
    for (size_t i = 0; i < name.size(); ++i) name[i] = (char)('a' + i % 26);
    zipb::Member m = zipb::stored(name, "");
    m.central_extra = zipb::extra_block(0x1234, "after");
    at_central({m});
    ASSERT_EQ(read_central_header(g, g, g, g, g.dos, g, *g.current_entry), RC_OK);
    // The cut is reported as a warning, not an error, so a caller can carry on with the shortened
    // name.
    EXPECT_EQ(
        read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, g.central.name_length, FIELD_CENTRAL_NAME),
        RC_WARNING);
    EXPECT_EQ(std::string(g.name_buffer), name.substr(0, 511));
    EXPECT_EQ(fake.err, "warning:  filename too long--truncating.\n[ " + name.substr(0, 511) + " ]\n");
    // The input stands at the extra field.
    EXPECT_EQ(position(), (int32_t)(where.central_header[0] + 46 + 600));
    ASSERT_EQ(read_extra_field(g, g, g, g, g.dos, g.central.extra_length), RC_OK);
    EXPECT_EQ(std::string((char*)g.extra_field, g.extra_field_length), m.central_extra);
}

TEST_F(HeaderTest, NameOfExactly511IsWhole) {
    std::string name(511, 'q');
    // The extra "rest" shows that reading stops by the length given, not at the end of the input.
    at_bytes(name + "rest");
    EXPECT_EQ(read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, 511, FIELD_CENTRAL_NAME), RC_OK);
    EXPECT_EQ(std::string(g.name_buffer), name);
    EXPECT_EQ(fake.err, "");
}

TEST_F(HeaderTest, NameCutShortByTheEndOfTheFile) {
    at_bytes("abc");
    EXPECT_EQ(read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, 10, FIELD_LOCAL_NAME), RC_EARLY_EOF);
    // The bytes that did arrive are kept and NUL-terminated even though the call fails.
    EXPECT_EQ(std::string(g.name_buffer), "abc");
}

struct CharsetCase {
    uint8_t host, version;
    bool high_attributes;
    int mode;
    // The expected result: whether bytes from 0x80 up go through the table.
    bool translated;
    bool utf8 = false;  // general-purpose bit 11
};

TEST_F(HeaderTest, CharacterSetOfNamesByHostAndVersion) {
    uint8_t table[128];
    // Entry i stands for byte 0x80 + i and flips bit 6. Byte 0x84 gives i = 4, then 0x44, so it
    // becomes 0xC4; in the same way 0xFF becomes 0xBF and 0x80 becomes 0xC0. The letters a and z
    // lie below 0x80 and stay.
    for (int i = 0; i < 128; ++i) table[i] = (uint8_t)(0x80 + (i ^ 0x40));
    // The host 0 rows bracket a range of versions: local names are translated at 25 and 40 but not
    // at 20 or 41. A central name is translated at 26 with high_attributes set, but not at 25
    // without it.
    const CharsetCase cases[] = {
        {3, 20, false, FIELD_CENTRAL_NAME, true},
        {3, 20, false, FIELD_LOCAL_NAME, true},
        {0, 20, false, FIELD_CENTRAL_NAME, false},
        {0, 20, false, FIELD_LOCAL_NAME, false},
        {0, 20, true, FIELD_LOCAL_NAME, false},
        {0, 25, false, FIELD_CENTRAL_NAME, false},
        {0, 25, false, FIELD_LOCAL_NAME, true},
        {0, 26, true, FIELD_CENTRAL_NAME, true},
        {0, 40, false, FIELD_LOCAL_NAME, true},
        {0, 41, false, FIELD_LOCAL_NAME, false},
        {6, 25, true, FIELD_LOCAL_NAME, false},   // HPFS names are never translated
        {11, 50, false, FIELD_CENTRAL_NAME, false},
        {11, 20, false, FIELD_CENTRAL_NAME, true},
        {14, 20, false, FIELD_CENTRAL_NAME, true},
        // A name marked as UTF-8 stays as it is, whatever its host.
        {3, 20, false, FIELD_CENTRAL_NAME, false, true},
        {3, 20, false, FIELD_LOCAL_NAME, false, true},
        {0, 25, false, FIELD_LOCAL_NAME, false, true},
        {11, 20, false, FIELD_CENTRAL_NAME, false, true},
    };
    const std::string name = "a\x84z\xff\x80";
    for (const CharsetCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "host " << (int)k.host << " version " << (int)k.version << " high "
                                        << k.high_attributes << " mode " << k.mode << " utf8 " << k.utf8);
        at_bytes(name);
        EntryInfo& e = *g.current_entry;
        // Clears what the previous row left behind, such as its UTF-8 mark, before this row's
        // values go in.
        e = EntryInfo{};
        e.host_system = k.host;
        e.host_version = k.version;
        e.high_attributes = k.high_attributes;
        e.utf8_name = k.utf8;
        g.name_charset_table = table;
        ASSERT_EQ(read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, (uint32_t)name.size(), k.mode),
                  RC_OK);
        EXPECT_EQ(std::string(g.name_buffer), k.translated ? std::string("a\xc4z\xbf\xc0") : name);
        // Without a table nothing is replaced.
        g.name_charset_table = nullptr;
        // The first read consumed the name, so the input has to go back before reading it again.
        ASSERT_EQ(seek_archive(g, g, g, g.dos, 0), RC_OK);
        ASSERT_EQ(read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, (uint32_t)name.size(), k.mode),
                  RC_OK);
        EXPECT_EQ(std::string(g.name_buffer), name);
        fake.close(g.archive_fd);
        g.buffer_file_offset = INPUT_NO_BLOCK;
    }
}

// stored, host and external go into the archive and lowercase_names into g; read is the name
// expected in the buffer.
struct NameShapeCase {
    const char* stored;
    uint8_t host;
    uint32_t external;
    int lowercase_names;
    const char* read;
};

TEST_F(HeaderTest, LowerCaseAndVolumeLabelShapes) {
    const NameShapeCase cases[] = {
        {"README.TXT", 0, 0, 1, "readme.txt"},
        {"README.TXT", 3, 0, 1, "README.TXT"},
        {"README.TXT", 3, 0, 2, "readme.txt"},
        {"Dir/MiXed\xC4.Z", 0, 0, 1, "dir/mixed\xC4.z"},   // only A to Z change
        {"MYDISK12.345", 0, 0x08, 0, "MYDISK12345"},
        {"MYDISK12.345", 0, 0x08, 2, "MYDISK12345"},      // never lower-cased
        {"MYDISK.345", 0, 0x08, 0, "MYDISK.345"},         // the dot is not the ninth character
        {"MYDISK12", 0, 0x08, 0, "MYDISK12"},
        {"MYDISK12.", 0, 0x08, 0, "MYDISK12"},
        {"MYDISK12.345", 3, 0x08, 0, "MYDISK12.345"},     // no label from Unix
    };
    for (const NameShapeCase& k : cases) {
        SCOPED_TRACE(k.stored);
        zipb::Member m = zipb::stored(k.stored, "");
        m.host = k.host;
        m.external_attributes = k.external;
        at_central({m});
        g.lowercase_names = k.lowercase_names;
        // This call must come first: it sets the lowercase and volume_label flags in the entry
        // that read_name_field acts on when it shapes the name.
        ASSERT_EQ(read_central_header(g, g, g, g, g.dos, g, *g.current_entry), RC_OK);
        ASSERT_EQ(
            read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, g.central.name_length, FIELD_CENTRAL_NAME),
            RC_OK);
        // For a label, a dot at index 8 is removed, so MYDISK12.345 becomes MYDISK12345. In
        // MYDISK.345 the dot is at index 6 and stays.
        EXPECT_STREQ(g.name_buffer, k.read);
        fake.close(g.archive_fd);
        g.buffer_file_offset = INPUT_NO_BLOCK;
    }
}

TEST_F(HeaderTest, SkipMovesByTheLengthWhateverThePrefix) {
    open_bytes(pattern(20000));
    // seek_archive adds this to its offset, so seeking to 100 stands the input at 3100.
    g.prefix_bytes = 3000;
    ASSERT_EQ(seek_archive(g, g, g, g.dos, 100), RC_OK);
    EXPECT_EQ(skip_field(g, g, g, g.dos, 9000), RC_OK);
    // The prefix must count once: 3100 + 9000 is 12100, whereas adding it again during the skip
    // would give 15100.
    EXPECT_EQ(position(), 3000 + 100 + 9000);
    // The position alone could be right with the wrong block in the buffer, so the next byte is
    // checked too.
    EXPECT_EQ(*g.input_next, pattern_at(12100));
    EXPECT_EQ(skip_field(g, g, g, g.dos, 0), RC_OK);
    EXPECT_EQ(position(), 12100);
}

// The reads of 10 and 6 bytes use up all 16 bytes of input, which is why the last call, asking for
// 4 more, meets the end of the file.
TEST_F(HeaderTest, ExtraFieldIsCopiedAndReplacedMemberByMember) {
    at_bytes("0123456789abcdef");
    ASSERT_EQ(read_extra_field(g, g, g, g, g.dos, 10), RC_OK);
    EXPECT_EQ(std::string((char*)g.extra_field, 10), "0123456789");
    EXPECT_EQ(g.extra_field_length, 10);
    // Taken while one copy is held. The second read allocates its own, so the count stays equal
    // only if the first is freed.
    long live = fake.live_allocations;
    ASSERT_EQ(read_extra_field(g, g, g, g, g.dos, 6), RC_OK);
    EXPECT_EQ(std::string((char*)g.extra_field, 6), "abcdef");
    EXPECT_EQ(fake.live_allocations, live);  // the earlier copy was released
    // A member without an extra field does not inherit the last one.
    ASSERT_EQ(read_extra_field(g, g, g, g, g.dos, 0), RC_OK);
    EXPECT_EQ(g.extra_field_length, 0);
    EXPECT_EQ(read_extra_field(g, g, g, g, g.dos, 4), RC_EARLY_EOF);
}

TEST_F(HeaderTest, ExtraFieldThatCannotBeAllocatedIsSkipped) {
    at_bytes("0123456789abcdef");
    // Makes the very next allocation fail. It is set after at_bytes so that allocations made while
    // opening the input are not the ones hit.
    fake.fail_allocation_at = fake.allocations + 1;
    EXPECT_EQ(read_extra_field(g, g, g, g, g.dos, 10), RC_OK);
    EXPECT_EQ(g.extra_field, nullptr);
    EXPECT_EQ(fake.err, "warning:  extra field too long (10).  Ignoring...\n");
    // The 10 bytes are still passed over, so whatever follows the extra field is read from the
    // right place.
    EXPECT_EQ(position(), 10);
}

TEST_F(HeaderTest, ZeroLengthReadsNothing) {
    at_bytes("abc");
    // A marker: a zero-length read must leave the earlier name alone, not even emptying it.
    strcpy(g.name_buffer, "kept");
    // Counted after the input is in place, so that only reads caused by the two calls below would
    // show.
    long reads = fake.reads;
    EXPECT_EQ(read_name_field(g, g, g, g, g.dos, *g.current_entry, g.name_charset_table, 0, FIELD_CENTRAL_NAME), RC_OK);
    g.at_line_start = 0;  // mid-line: a comment that showed anything would end the line
    EXPECT_EQ(show_archive_comment(g, g, g, g, g, g.window, g.dos, 0), RC_OK);
    EXPECT_STREQ(g.name_buffer, "kept");
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(fake.reads, reads);
    EXPECT_EQ(fake.out, "");
}

}  // namespace

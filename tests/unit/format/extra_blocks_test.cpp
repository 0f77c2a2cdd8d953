// The Zip64 extended-information block and the time-stamp blocks.
#include <gtest/gtest.h>

#include "format/extra_fields.h"
#include "support/test_state.h"
#include "support/zip_builder.h"

namespace {

// All ones marks a 32-bit size or offset as saturated, to be supplied by a Zip64 block; the 16-bit
// disk number uses 0xFFFF the same way.
const uint32_t ALL = 0xFFFFFFFFu;

// The c_ and l_ members are loaded into the central and local headers, and the e_ members are what
// those must hold afterwards. Rows are positional, so moving a member here shifts every row.
struct Zip64Case {
    const char* what;
    uint32_t c_usize, c_csize, c_offset;
    uint16_t c_disk;
    uint32_t l_usize, l_csize;
    std::string field;
    uint32_t e_c_usize, e_c_csize, e_c_offset;
    uint16_t e_disk;
    uint32_t e_l_usize, e_l_csize;
    int32_t e_compressed_left;  // -7: untouched
};

// A block's values carry no tags, so saturated fields take them in a fixed order: uncompressed
// size, compressed size, offset, disk. A size counts as saturated when either header says so, and
// the value goes into both: 5 in the central header and all ones in the local one both become
// 1000.
TEST(Zip64Field, SaturatedFieldsTakeTheBlocksValuesInOrder) {
    using zipb::extra_block;
    using zipb::extra_zip64;
    // Too large for 32 bits, so its row expects all ones in both headers, not the low half,
    // 705032704.
    const uint64_t big = 5000000000ull;
    // In the offset and disk row only the low 16 bits of 0x00020003 are kept, giving 3. In the
    // twelve-byte row the first eight bytes give 16, and the four left are too few for the
    // compressed size, which stays all ones.
    const Zip64Case cases[] = {
        {"sizes in both headers", ALL, ALL, 10, 0, ALL, ALL, extra_zip64(1000, 400),
         1000, 400, 10, 0, 1000, 400, 400},
        {"a value beyond 32 bits stays all ones", ALL, 7, 10, 0, 1, 7, extra_zip64(big),
         ALL, 7, 10, 0, ALL, 7, -7},
        {"saturated in the local header only", 5, 6, 10, 0, ALL, ALL, extra_zip64(1000, 400),
         1000, 400, 10, 0, 1000, 400, 400},
        {"offset and disk", 5, 6, ALL, 0xFFFF, 5, 6, extra_zip64({}, {}, 123456, 0x00020003),
         5, 6, 123456, 3, 5, 6, -7},
        {"all four", ALL, ALL, ALL, 0xFFFF, ALL, ALL, extra_zip64(1, 2, 3, 4),
         1, 2, 3, 4, 1, 2, 2},
        {"a value not wholly in the block is not taken", ALL, ALL, 10, 0, ALL, ALL,
         extra_block(1, std::string("\x10\0\0\0\0\0\0\0\x20\0\0\0", 12)),
         16, ALL, 10, 0, 16, ALL, -7},
        {"other blocks are passed over", ALL, 6, 10, 0, 5, 6,
         extra_block(0x5455, "\x01\0\0\0\0") + extra_zip64(77),
         77, 6, 10, 0, 77, 6, -7},
        // The second block's first value goes to the compressed size: the
        // uncompressed one is no longer saturated.
        {"every Zip64 block is applied", ALL, ALL, 10, 0, ALL, ALL, extra_zip64(50) + extra_zip64(60),
         50, 60, 10, 0, 50, 60, 60},
        {"a block running past the field ends the walk", ALL, ALL, 10, 0, ALL, ALL,
         extra_zip64(50) + extra_block(1, std::string(16, 'x'), 17),
         50, ALL, 10, 0, 50, ALL, -7},
        {"nothing saturated: nothing read", 5, 6, 10, 0, 5, 6, extra_zip64(1, 2, 3, 4),
         5, 6, 10, 0, 5, 6, -7},
        {"a head shorter than four bytes", ALL, 6, 10, 0, 5, 6, std::string("\x01\0\x08", 3),
         ALL, 6, 10, 0, 5, 6, -7},
    };
    for (const Zip64Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestState ts;
        GlobalState& g = ts.g;
        g.central.uncompressed_size = k.c_usize;
        g.central.compressed_size = k.c_csize;
        g.central.local_header_offset = k.c_offset;
        g.central.disk_number_start = k.c_disk;
        g.local.uncompressed_size = k.l_usize;
        g.local.compressed_size = k.l_csize;
        g.compressed_left = -7;
        // A true return means that the compressed size came from a block. Otherwise the -7 set
        // above survives, so the last check of the loop tests the return value too.
        if (apply_zip64_field(g, (const uint8_t*)k.field.data(), (uint32_t)k.field.size()))
            g.compressed_left = (int32_t)g.local.compressed_size;  // as the field reader does
        EXPECT_EQ(g.central.uncompressed_size, k.e_c_usize);
        EXPECT_EQ(g.central.compressed_size, k.e_c_csize);
        EXPECT_EQ(g.central.local_header_offset, k.e_c_offset);
        EXPECT_EQ(g.central.disk_number_start, k.e_disk);
        EXPECT_EQ(g.local.uncompressed_size, k.e_l_usize);
        EXPECT_EQ(g.local.compressed_size, k.e_l_csize);
        EXPECT_EQ(g.compressed_left, k.e_compressed_left);
    }
}

// --- time stamps -------------------------------------------------------------

const uint32_t IN_2010 = zipb::dos_time(2010, 6, 1, 12);
// The member's DOS date decides whether a stamp with its top bit set counts, so the same bytes are
// tried with dates on both sides of the 2038 boundary.
const uint32_t IN_2040 = zipb::dos_time(2040, 6, 1, 12);
// As a signed time this is -2147483648; read as unsigned it is 19 January 2038, 03:14:08 UTC.
const uint32_t NEG = 0x80000000u;
// Fills the record before each call; no case supplies this value as a time, so finding it again
// shows that nothing was stored.
const int32_t UNSET = 0x5EEEEEEE;

// Times go in block order: modification, access, creation. The flags are independent of them, so a
// case can claim times the block lacks.
std::string ut(uint8_t flags, std::vector<uint32_t> times) { return zipb::extra_timestamp(flags, times); }
std::string ux(uint32_t a, uint32_t m, uint16_t id = 0x5855) { return zipb::extra_unix1(a, m, "", id); }
std::string block(uint16_t id, const std::string& d = "") { return zipb::extra_block(id, d); }

// The result is a mask: 1 for modification, 2 for access, 4 for creation. The expected times
// follow the order of EntryTimes, so 1, 2, 3 in an extended stamp is listed here as 2, 1, 3.
struct StampCase {
    const char* what;
    std::string field;
    uint32_t dos_time;
    int result;
    int32_t access, modification, creation;
};

// An extended stamp wins over the first Unix form in either order. Coming second, it also discards
// the bits already found: access 100 and modification 200 followed by modification 300 return 1,
// not 3.
TEST(ScanTimestamps, BlocksFlagsAndTheYear2038) {
    const int32_t N = (int32_t)NEG;
    const StampCase cases[] = {
        {"modification only", ut(1, {1000}), IN_2010, 1, UNSET, 1000, UNSET},
        {"all three in order", ut(7, {1, 2, 3}), IN_2010, 7, 2, 1, 3},
        {"access and creation without modification", ut(6, {20, 30}), IN_2010, 6, 20, UNSET, 30},
        {"a negative time before 2038 is no time", ut(1, {NEG}), IN_2010, 0, UNSET, UNSET, UNSET},
        {"a negative time for a member dated 2040", ut(1, {NEG}), IN_2040, 1, UNSET, N, UNSET},
        {"a negative access time is dropped alone", ut(3, {5, NEG}), IN_2010, 1, UNSET, 5, UNSET},
        {"after 2038 a negative access time counts", ut(3, {NEG, NEG + 1}), IN_2040, 3, N + 1, N, UNSET},
        {"flags claiming times the block lacks", ut(7, {9}), IN_2010, 1, UNSET, 9, UNSET},
        {"flags without any time", ut(1, {}), IN_2010, 0, UNSET, UNSET, UNSET},
        {"first Unix form", ux(100, 200), IN_2010, 3, 100, 200, UNSET},
        {"PKWARE Unix block", ux(100, 200, 0x000D), IN_2010, 3, 100, 200, UNSET},
        {"Unix form with a negative access time", ux(NEG, 200), IN_2010, 1, UNSET, 200, UNSET},
        {"Unix form with a negative modification time", ux(100, NEG), IN_2010, 0, 100, N, UNSET},
        {"Unix form too short", block(0x5855, "1234567"), IN_2010, 0, UNSET, UNSET, UNSET},
        {"extended stamp overrides an earlier Unix form", ux(100, 200) + ut(1, {300}), IN_2010, 1, 100, 300, UNSET},
        {"a Unix form after an extended stamp is ignored", ut(1, {300}) + ux(100, 200), IN_2010, 1, UNSET, 300, UNSET},
        {"an empty extended stamp still shuts out the Unix form", block(0x5455) + ux(100, 200), IN_2010, 0, UNSET,
         UNSET, UNSET},
        {"second Unix form clears an earlier first form", ux(100, 200) + block(0x7855, "abcd"), IN_2010, 0, 100, 200,
         UNSET},
        {"second Unix form shuts out a later first form", block(0x7855) + ux(100, 200), IN_2010, 0, UNSET, UNSET,
         UNSET},
        {"third Unix form shuts out the first form", block(0x7875, "x") + ux(100, 200), IN_2010, 0, UNSET, UNSET,
         UNSET},
        {"but not an extended stamp", block(0x7875, "x") + ut(1, {7}), IN_2010, 1, UNSET, 7, UNSET},
        {"unknown blocks are passed over", block(0xCAFE, "zzzz") + ut(1, {7}), IN_2010, 1, UNSET, 7, UNSET},
        {"a block running past the field ends the walk", ut(1, {7}) + zipb::extra_block(0x5855, "12345678", 9),
         IN_2010, 1, UNSET, 7, UNSET},
        {"a damaged first block hides the rest", zipb::extra_block(0xCAFE, "", 4) + ut(1, {7}), IN_2010, 0, UNSET,
         UNSET, UNSET},
        {"too short for a block head", std::string("\x55\x54\x05", 3), IN_2010, 0, UNSET, UNSET, UNSET},
    };
    for (const StampCase& k : cases) {
        SCOPED_TRACE(k.what);
        EntryTimes t = {UNSET, UNSET, UNSET};
        EXPECT_EQ(scan_timestamps((const uint8_t*)k.field.data(), (uint32_t)k.field.size(), k.dos_time, &t),
                  k.result);
        // A time is compared only when its bit is returned, since a clear bit can leave an older
        // value in the record, as when an extended stamp follows a Unix form.
        if (k.result & TIME_ACCESSED) {
            EXPECT_EQ(t.access, k.access);
        }
        if (k.result & TIME_MODIFIED) {
            EXPECT_EQ(t.modification, k.modification);
        }
        if (k.result & TIME_CREATED) {
            EXPECT_EQ(t.creation, k.creation);
        }
        // Times whose bit is clear are never stored from an extended stamp
        // (a dropped access or creation time leaves the record alone).
        if (!(k.result & TIME_ACCESSED) && k.access == UNSET) {
            EXPECT_EQ(t.access, UNSET);
        }
        if (!(k.result & TIME_CREATED)) {
            EXPECT_EQ(t.creation, UNSET);
        }
    }
    EntryTimes t;
    EXPECT_EQ(scan_timestamps(nullptr, 10, IN_2010, &t), 0);
}

// The date is the high half of the DOS word: 0x7432 is year 58 after 1980, month 1, day 18. The
// boundary is inclusive, so that midnight keeps the stamp, while the word one lower still belongs
// to the 17th and drops it.
TEST(ScanTimestamps, TheDayTheRuleChanges) {
    std::string f = ut(1, {NEG});
    const uint8_t* d = (const uint8_t*)f.data();
    EntryTimes t;
    EXPECT_EQ(scan_timestamps(d, (uint32_t)f.size(), 0x74320000, &t), TIME_MODIFIED);
    EXPECT_EQ(scan_timestamps(d, (uint32_t)f.size(), 0x7431FFFF, &t), 0);
}

}  // namespace
